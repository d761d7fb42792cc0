#!/usr/bin/env bash
# Unicode member names with the real stub under Wine (see unicode_names.py):
# files under their right names in the Windows folder, unsafe names refused.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"
exec python3 "$ARKIVO_SOURCE/tests/e2e/unicode_names.py" --wine
