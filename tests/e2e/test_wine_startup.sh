#!/usr/bin/env bash
# The real stub under Wine at start-up: an unfinished stub, a damaged image
# and the "-info" switch, each ending after one message box.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

T=$'\t'
title="Arkivo Self-Extractor"
stub=$ARKIVO_BIN/arkivo-sfx-stub.exe
work=${ARKIVO_WORK:-$(mktemp -d)}/wine-startup
rm -rf "$work" && mkdir -p "$work/tree"
pending=$ARKIVO_SOURCE/startup/pending.cpp
landed() { ! grep -qF "$1" "$pending" 2>/dev/null; }

# Images by the builder; until it works, by a patch that finishes the bare
# stub (no archive, no header strings).
info=$'Arkivo test image.\nSecond line.'
echo "a file" >"$work/tree/a.txt"
if "$ARKIVO_BIN/arkivo-sfx-build" --stub "$stub" --info "$info" "$work/tree" \
  -o "$work/finished.exe" 2>/dev/null; then
  landed "void ReadHeaderStrings() {}" || info=""
else
  echo "note: the builder does not work yet; images are patched stubs without archive"
  python3 "$ARKIVO_SOURCE/tests/wine/patch_image.py" "$stub" "$work/finished.exe"
  info=""
fi
# One bit of the DOS stub's text: inside the covered range, never executed.
cp "$work/finished.exe" "$work/flipped.exe"
printf '\x55' | dd of="$work/flipped.exe" bs=1 seek=$((0x50)) conv=notrunc status=none
cmp -s "$work/finished.exe" "$work/flipped.exe" && { echo "FAIL: the flip changed nothing"; exit 1; }

# (a) The stub as built, never finished by a builder: one error box (the
# entry point or the completion word, whichever check lands first), exit 2.
out=$(run_driver "$stub")
boxes=$(grep -c "^box" <<<"$out")
first=$(grep "^box" <<<"$out" | head -n1 | cut -f2,3,5-7)
check "unfinished stub" "1 box: none${T}$title${T}OK${T}error${T}ok
exit${T}2" "$boxes box: $first
$(grep "^exit" <<<"$out")"

# (b) A damaged image: the header-corrupt box, nothing else, exit 2.
if landed "void CheckImageCrc(uint32_t, uint32_t) {}"; then
  check "damaged image" "box${T}none${T}$title${T}$title header corrupt.  Possible cause:  bad disk or file transfer error${T}OK${T}error${T}ok
exit${T}2" "$(run_driver "$work/flipped.exe")"
  # The same image undamaged passes the check: whatever follows, no such box.
  out=$(run_driver --no-unzip --timeout 30 "$work/finished.exe")
  check "undamaged image passes the image check" "" "$(grep "header corrupt" <<<"$out")"
else
  echo "SKIP: damaged image (the image CRC check has not landed: startup/pending.cpp)"
fi

# (c) "-info": only the info box (no icon, no owner), then the program ends.
check "-info" "box${T}none${T}$title${T}${info//$'\n'/\\n}${T}OK${T}none${T}ok
exit${T}0" "$(run_driver "$work/finished.exe" -info)"

finish
