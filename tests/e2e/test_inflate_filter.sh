#!/usr/bin/env bash
# arkivo-inflate against zlib, its exit statuses and messages.
set -euo pipefail
exec python3 "$ARKIVO_SOURCE/tests/e2e/inflate_filter.py"
