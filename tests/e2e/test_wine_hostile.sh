#!/usr/bin/env bash
# The real stub under Wine on hostile archives (tests/e2e/hostile.py): the
# thousandfold bomb stays abortable (the abort question comes) and completes
# when left alone; sizes that point the walk back before a header, or at the
# header itself, end with the read error. Transcripts equal the host's.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

T=$'\t'
work=${ARKIVO_WORK:-$(mktemp -d)}/wine-hostile
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)

echo hello >"$work/a.txt"
(cd "$work" && zip -q base.zip a.txt)
# The destination on Z:, so that both runners name it alike.
"$ARKIVO_BIN/arkivo-sfx-build" --stub "$ARKIVO_BIN/arkivo-sfx-stub.exe" --folder "Z:${work//\//\\}\\out" \
  "$work/base.zip" -o "$work/base.exe" || { echo "FAIL: the builder refused the base"; exit 1; }
python3 "$ARKIVO_SOURCE/tests/e2e/hostile.py" "$work/base.exe" "$work" bomb backward self ||
  { echo "FAIL: hostile.py"; exit 1; }

# both NAME [runner options] IMAGE: host first, then Wine on a fresh folder.
both() {
  local name=$1 host
  shift
  rm -rf "$work/out"
  host=$("$ARKIVO_BIN/arkivo-sfx-host" "$@" 2>&1)
  rm -rf "$work/out"
  out=$(run_driver "$@")
  check "$name: as on the host" "$host" "$out"
}

both "bomb, abort" --click-during-run --answer yes "$work/bomb.exe"
check "bomb, abort: the question, exit 1" "Abort unzip operation?${T}YESNO${T}question${T}yes
exit${T}1" "$(grep -o 'Abort unzip operation?.*' <<<"$out"; tail -n1 <<<"$out")"

both "bomb, left alone" "$work/bomb.exe"
check "bomb, left alone: 40 MB of zeros, exit 0" "41943040 exit${T}0" \
  "$(stat -c %s "$work/out/bomb.bin" 2>&1) $(tail -n1 <<<"$out")"
rm -rf "$work/out"

for name in backward self; do
  both "$name" "$work/$name.exe"
  check "$name: the read error, exit 2" "Error reading ${T}exit${T}2" \
    "$(grep -o 'Error reading ' <<<"$out")${T}$(tail -n1 <<<"$out")"
done
finish
