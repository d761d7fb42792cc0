#!/usr/bin/env bash
# Unicode member names on the host (see unicode_names.py).
set -euo pipefail
exec python3 "$ARKIVO_SOURCE/tests/e2e/unicode_names.py"
