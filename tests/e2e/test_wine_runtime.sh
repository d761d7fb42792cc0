#!/usr/bin/env bash
# The runtime beneath the stub, under Wine, built with the stub's flags
# (tests/wine/runtime_check.cpp): memory routines, bounded texts, the stack
# probe of large frames, abort points jumping out of window procedures and
# dialogs. The check program exits with the number of the first failed check.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

check "runtime checks" $'exit\t0' \
  "$(run_driver "$ARKIVO_BIN/wine-fixtures/arkivo-runtime-check.exe")"
finish
