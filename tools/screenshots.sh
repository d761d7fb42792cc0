#!/usr/bin/env bash
# Takes the screenshots in docs/: the real stub under Wine on a virtual
# display, a run with the meter showing, and the result box. Needs xdotool
# (apt-get install xdotool) besides what `make setup` installs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
work=$root/build/screenshots
rm -rf "$work" && mkdir -p "$work/sample/data"
python3 tools/make_sample.py "$work/sample"
# A larger file, so the run lasts long enough to be seen.
python3 -c "
import random
r = random.Random(7)
with open('$work/sample/data/video-sample.bin', 'wb') as f:
    for _ in range(400):
        f.write(r.randbytes(131072) + bytes(131072))
"
build/bin/arkivo-sfx-build "$work/sample" -o "$work/setup.exe"

export WINEPREFIX=$root/build/wineprefix WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=C.UTF-8 LC_ALL=C.UTF-8
bash tests/wine/run-driver.sh "$root/build/bin/arkivo-sfx-stub.exe" >/dev/null 2>&1 || true  # makes the prefix once
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb=$!
trap 'wineserver -k >/dev/null 2>&1 || true; kill $xvfb 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -s "$displayfile" ] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$displayfile")

out=$work/out
folder="Z:${out//\//\\}"
wine "$work/setup.exe" &
for _ in $(seq 100); do
  window=$(xdotool search --name "Arkivo Self-Extractor - setup.exe" 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
sleep 0.5
# Type the folder into the field (it has the focus) and press Unzip (Enter).
xdotool key --window "$window" ctrl+a
xdotool type --window "$window" "$folder"
import -display "$DISPLAY" -window root "$work/ready.png"
xdotool key --window "$window" Return
mkdir -p "$work/shots"
for i in $(seq -w 0 400); do
  import -display "$DISPLAY" -window root "$work/shots/run-$i.png"
  if xdotool search --name "^Arkivo Self-Extractor$" >/dev/null 2>&1; then break; fi
done
sleep 0.5
import -display "$DISPLAY" -window root "$work/result.png"
xdotool key Return
sleep 0.5
xdotool key --window "$window" Escape || true
wait || true
echo "shots in $work"
