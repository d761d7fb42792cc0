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

info=$'Arkivo test image.\nSecond line.'
echo "a file" >"$work/tree/a.txt"
"$ARKIVO_BIN/arkivo-sfx-build" --stub "$stub" --crc-covers-headers --info "$info" "$work/tree" -o "$work/finished.exe" ||
  { echo "FAIL: the builder made no image"; exit 1; }
# One reserved byte of the DOS header: inside the covered range, never read.
cp "$work/finished.exe" "$work/flipped.exe"
printf '\x55' | dd of="$work/flipped.exe" bs=1 seek=$((0x30)) conv=notrunc status=none
cmp -s "$work/finished.exe" "$work/flipped.exe" && { echo "FAIL: the flip changed nothing"; exit 1; }

# Each transcript must also equal arkivo-sfx-host's for the same run.
same_as_host() {
  check "$1: as on the host" "$("$ARKIVO_BIN/arkivo-sfx-host" "${@:3}" 2>&1)" "$2"
}

# (a) The stub as built, never finished by a builder: its recorded entry point
# is 0, so one error box (message 39; its text is checked through the host),
# then exit 2.
out=$(run_driver "$stub")
same_as_host "unfinished stub" "$out" "$stub"
boxes=$(grep -c "^box" <<<"$out")
first=$(grep "^box" <<<"$out" | head -n1 | cut -f2,3,5-7)
check "unfinished stub" "1 box: none${T}$title${T}OK${T}error${T}ok
exit${T}2" "$boxes box: $first
$(grep "^exit" <<<"$out")"

# (b) A damaged image: the header-corrupt box, nothing else, exit 2.
out=$(run_driver "$work/flipped.exe")
check "damaged image" "box${T}none${T}$title${T}$title header corrupt.  Possible cause:  bad disk or file transfer error${T}OK${T}error${T}ok
exit${T}2" "$out"
same_as_host "damaged image" "$out" "$work/flipped.exe"
# The same image undamaged passes the check: whatever follows, no such box.
out=$(run_driver --no-unzip --timeout 30 "$work/finished.exe")
check "undamaged image passes the image check" "" "$(grep "header corrupt" <<<"$out")"

# (c) "-info": only the info box (no icon, no owner), then the program ends.
out=$(run_driver "$work/finished.exe" -info)
check "-info" "box${T}none${T}$title${T}${info//$'\n'/\\n}${T}OK${T}none${T}ok
exit${T}0" "$out"
same_as_host "-info" "$out" "$work/finished.exe" -info

# (d) An unfinished image (complete_word 0, image CRC resealed): message 0.
# (e) An image cut short inside its archive: the end-record probe, message 39.
python3 - "$work/finished.exe" "$work/unfinished.exe" "$work/cut.exe" <<'EOF'
import struct, sys, zlib
data = bytearray(open(sys.argv[1], "rb").read())
at = data.find(b"QVX\x01sfx\x02")
first = struct.unpack_from("<I", data, at + 12)[0]
flags = struct.unpack_from("<I", data, at + 28)[0]
end_record = struct.unpack_from("<I", data, at + 20)[0]
open(sys.argv[3], "wb").write(data[: end_record + 2])
struct.pack_into("<H", data, at + 42, 0)
struct.pack_into("<I", data, at + 8, 0)
start = struct.unpack_from("<I", data, 0x3C)[0] + 248 if flags & 0x800 else 0
struct.pack_into("<I", data, at + 8, zlib.crc32(bytes(data[start:first])))
open(sys.argv[2], "wb").write(data)
EOF
out=$(run_driver "$work/unfinished.exe")
check "complete_word 0" "box${T}none${T}$title${T}This is an incomplete self-extractor;\\nplease re-create the file and try again.${T}OK${T}error${T}ok
exit${T}2" "$out"
same_as_host "complete_word 0" "$out" "$work/unfinished.exe"
out=$(run_driver "$work/cut.exe")
check "cut short" "box${T}none${T}$title${T}Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try downloading again.${T}OK${T}error${T}ok
exit${T}2" "$out"
same_as_host "cut short" "$out" "$work/cut.exe"

finish
