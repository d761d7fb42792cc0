#!/usr/bin/env bash
# ZIPs from the usual writers, made into self-extractors and unpacked on the host.
set -euo pipefail
exec python3 "$ARKIVO_SOURCE/tests/e2e/compat.py"
