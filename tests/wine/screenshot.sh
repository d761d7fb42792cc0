#!/usr/bin/env bash
# Screenshots of the X display in $DISPLAY (the one run-driver.sh started).
#
#   tests/wine/screenshot.sh OUTPUT.png            one shot
#   tests/wine/screenshot.sh --every SECONDS DIR   numbered shots until killed
set -euo pipefail
[ -n "${DISPLAY:-}" ] || { echo "screenshot.sh: DISPLAY is not set" >&2; exit 2; }
if [ "${1:-}" = "--every" ]; then
  interval=$2 dir=$3 n=0
  mkdir -p "$dir"
  while :; do
    import -display "$DISPLAY" -window root "$(printf '%s/shot-%04d.png' "$dir" "$n")" 2>/dev/null || true
    n=$((n + 1))
    sleep "$interval"
  done
fi
[ $# -eq 1 ] || { echo "usage: screenshot.sh OUTPUT.png | --every SECONDS DIR" >&2; exit 2; }
import -display "$DISPLAY" -window root "$1"
