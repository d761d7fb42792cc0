#!/bin/bash
# Start-up of a built image under arkivo-sfx-host: the info box of an intact
# image, and the single error box of a damaged and of a truncated copy.
set -u
: "${ARKIVO_BIN:?}" "${ARKIVO_WORK:?}"
work="$ARKIVO_WORK/host_startup"
rm -rf "$work" && mkdir -p "$work/sample/docs/empty" || exit 1
cd "$work" || exit 1
seq 1 2000 > sample/docs/numbers.txt
echo "read me" > sample/readme.txt

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tab=$'\t'
title="Arkivo Self-Extractor"
corrupt="Arkivo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error"

# run NAME IMAGE [ARGS]: transcript into NAME.out, exit status into $status
run() {
  local name=$1
  shift
  "$ARKIVO_BIN/arkivo-sfx-host" "$@" > "$name.out" 2> "$name.err"
  status=$?
}

"$ARKIVO_BIN/arkivo-sfx-build" sample -o sample.exe --info "Sample info text" || { echo "FAIL: build"; exit 1; }

run info sample.exe -info
expected="box${tab}none${tab}${title}${tab}Sample info text${tab}OK${tab}none${tab}ok
exit${tab}0"
[ "$(cat info.out)" = "$expected" ] || fail "-info transcript: $(cat info.out)"
[ "$status" = 0 ] || fail "-info exit status $status"

# One byte of the stub's code changed: the image CRC no longer fits.
cp sample.exe damaged.exe
python3 - damaged.exe <<'PY' || fail "damaging the copy"
import struct, sys
path = sys.argv[1]
data = bytearray(open(path, 'rb').read())
pe = struct.unpack_from('<I', data, 0x3C)[0]
code = struct.unpack_from('<I', data, pe + 248 + 20)[0]
data[code + 16] ^= 0x01
open(path, 'wb').write(data)
PY
run damaged damaged.exe -info
expected="box${tab}none${tab}${title}${tab}${corrupt}${tab}OK${tab}error${tab}ok
exit${tab}2"
[ "$(cat damaged.out)" = "$expected" ] || fail "damaged transcript: $(cat damaged.out)"
[ "$status" = 2 ] || fail "damaged exit status $status"

# Cut short inside the archive, before its end record.
end_record=$(python3 - <<'PY'
import struct
data = open('sample.exe', 'rb').read()
block = data.find(b'QVX\x01sfx\x02')
assert block > 0
print(struct.unpack_from('<I', data, block + 20)[0])
PY
) || fail "reading the end record offset"
head -c $((end_record - 10)) sample.exe > truncated.exe
run truncated truncated.exe
boxes=$(grep -c "^box" truncated.out)
[ "$boxes" = 1 ] || fail "truncated: $boxes boxes"
grep -q "^box${tab}none${tab}${title}${tab}.*${tab}OK${tab}error${tab}ok$" truncated.out ||
  fail "truncated transcript: $(cat truncated.out)"
grep -qF "$corrupt" truncated.out && fail "truncated copy reported as a corrupt header"
[ "$(tail -n 1 truncated.out)" = "exit${tab}2" ] || fail "truncated exit line"
[ "$status" = 2 ] || fail "truncated exit status $status"

# No desktop: the main dialog cannot be made. Nothing is unzipped, no box can
# show, and the exit code says the run failed (attended and unattended alike).
"$ARKIVO_BIN/arkivo-sfx-build" sample -o auto.exe --unattended || fail "build unattended"
for image in sample auto; do
  mkdir -p "nodesk_$image"
  TMP="$(pwd)/nodesk_$image" run "nodesk_$image" --no-desktop "$image.exe"
  [ "$status" = 2 ] || fail "no desktop ($image): exit status $status"
  [ "$(cat "nodesk_$image.out")" = "exit${tab}2" ] || fail "no desktop ($image): $(cat "nodesk_$image.out")"
  [ -z "$(ls -A "nodesk_$image")" ] || fail "no desktop ($image): files written"
done

[ "$failures" = 0 ] && echo "host start-up: all passed"
exit "$failures"
