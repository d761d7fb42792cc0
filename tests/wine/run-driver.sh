#!/usr/bin/env bash
# Runs arkivo-e2e-driver.exe under Wine on a private X display and prints its
# transcript on stdout.
#
#   tests/wine/run-driver.sh [driver options] IMAGE.exe [ARGUMENT TEXT]
#
# Environment:
#   ARKIVO_BIN          folder with the built programs (default: build/bin of the
#                       source tree)
#   ARKIVO_WINEPREFIX   the Wine prefix (default: <build>/wineprefix, made once)
#   ARKIVO_WINE_SHOTS   a folder: screenshots of the display are taken into it
#                       every half second while the driver runs
#
# --drive X=DIR is set up here, as a link in the prefix's dosdevices folder,
# before Wine starts (so that Wine's mount manager registers the drive), and
# removed afterwards. Runs are serialised on a lock in the build folder, and
# every run ends the wineserver of the prefix (one left over before it too)
# and the Xvfb it started. The driver exits 4 when the stub showed no dialog
# and no box.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=${ARKIVO_BIN:-$here/../../build/bin}
bin=$(cd "$bin" && pwd)
build=$(dirname "$bin")
driver=$bin/arkivo-e2e-driver.exe
[ -f "$driver" ] || { echo "run-driver.sh: $driver not built" >&2; exit 2; }

export WINEPREFIX=${ARKIVO_WINEPREFIX:-$build/wineprefix}
export WINEARCH=win32
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# A fixed locale keeps the ANSI code page (1252) the same on every machine.
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# One run at a time per prefix: a run ends the prefix's wineserver.
exec 9>"$WINEPREFIX.lock"
flock 9

# Made once. Windows are unmanaged: there is no window manager on Xvfb, and
# Wine would wait two seconds for one each time a window is hidden.
if [ ! -f "$WINEPREFIX/.arkivo-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.arkivo-ready"
fi
# A wineserver left over for this prefix (a crashed run, or a Wine command run
# without a display) would serve the stub without a desktop: its dialog could
# not be made. Start from none. Waiting is only for a server that was there:
# "wineserver -w" with none running starts one and waits for it forever.
if wineserver -k >/dev/null 2>&1; then
  timeout 60 wineserver -w >/dev/null 2>&1 || true
fi

# Drive mappings named by --drive, created before Wine starts. The options
# end, as for the driver, at "--" or at the first word that is not one.
drives=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case ${args[i]} in
    --drive)
      mapping=${args[i + 1]:-}
      letter=$(printf '%s' "${mapping%%=*}" | tr 'A-Z' 'a-z')
      dir=${mapping#*=}
      [[ $letter =~ ^[a-z]$ && -d $dir ]] || { echo "run-driver.sh: bad --drive $mapping" >&2; exit 2; }
      link=$WINEPREFIX/dosdevices/$letter:
      [ ! -e "$link" ] || [ -L "$link" ] || { echo "run-driver.sh: $link exists" >&2; exit 2; }
      ln -sfn "$(cd "$dir" && pwd)" "$link"
      drives+=("$link")
      i=$((i + 1))
      ;;
    --answer | --folder | --overwrite | --password | --press | --browse | --timeout | --insert | --hold) i=$((i + 1)) ;;
    --no-unzip | --click-during-run | --shift | --verbose | --password-cancel | --browse-cancel) ;;
    *) break ;;
  esac
done

xvfb_pid=""
shots_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  for pid in $shots_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  done
  for link in "${drives[@]}"; do rm -f "$link"; done
  [ -z "${displayfile:-}" ] || rm -f "$displayfile"
}
trap cleanup EXIT

# Xvfb picks a free display itself and reports its number.
displayfile=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$displayfile" ] && break
  sleep 0.05
done
[ -s "$displayfile" ] || { echo "run-driver.sh: Xvfb did not start" >&2; exit 2; }
export DISPLAY=:$(head -n1 "$displayfile")

if [ -n "${ARKIVO_WINE_SHOTS:-}" ]; then
  mkdir -p "$ARKIVO_WINE_SHOTS"
  "$here/screenshot.sh" --every 0.5 "$ARKIVO_WINE_SHOTS" &
  shots_pid=$!
fi

status=0
wine "$driver" "$@" || status=$?
exit $status
