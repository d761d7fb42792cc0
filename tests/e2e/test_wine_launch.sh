#!/usr/bin/env bash
# Run Arkivo under Wine: the archiver's open command registered in the
# prefix, a quoted program path with a blank pointing at a stand-in that
# writes its command line to a file; the stub starts it with the quoted path
# of the self-extractor and closes. Shift held (registered), or not
# registered: message 27, the dialog stays until Close.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

work=${ARKIVO_WORK:-$(mktemp -d)}/wine-launch
rm -rf "$work" && mkdir -p "$work/sample" "$work/Program Files/Arc"
work=$(cd "$work" && pwd)
cd "$work" || exit 1
echo "read me" > sample/readme.txt
winpath() { printf 'Z:%s' "${1//\//\\}"; }
"$ARKIVO_BIN/arkivo-sfx-build" --stub "$ARKIVO_BIN/arkivo-sfx-stub.exe" --folder "$(winpath "$work/out")" \
  sample -o app.exe > /dev/null || { echo "FAIL: build"; exit 1; }
archiver="$work/Program Files/Arc/arc tool.exe"
cp "$ARKIVO_BIN/wine-fixtures/arkivo-record-command.exe" "$archiver"
command="\"$(winpath "$archiver")\" \"%1\""

# The registry of the prefix that run-driver.sh uses, under its lock; the
# wineserver this starts is ended before the next windowed run.
export WINEPREFIX=${ARKIVO_WINEPREFIX:-$(dirname "$ARKIVO_BIN")/wineprefix} WINEARCH=win32 WINEDEBUG=-all
registry() {
  (
    flock 9
    wine reg "$@" > /dev/null 2>&1
    wineserver -k > /dev/null 2>&1 || true
  ) 9>"$WINEPREFIX.lock"
}

# run-driver.sh makes the prefix on its first run: make it before writing to it.
[ -f "$WINEPREFIX/.arkivo-ready" ] || run_driver --no-unzip app.exe > /dev/null
registry add 'HKCR\arkivo\shell\open\command' /ve /d "$command" /f
out=$(run_driver --press run-archiver app.exe)
check "registered: the dialog closes" "exit	0" "$(tail -n 1 <<<"$out")"
check "registered: the command started" "\"$(winpath "$archiver")\" \"$(winpath "$work/app.exe")\"" \
  "$(cat "$work/Program Files/Arc/command.txt" 2>/dev/null | sed 's/ *$//')"

# Shift held: the driver's hook puts it down in the stub's keyboard state.
rm -f "$work/Program Files/Arc/command.txt"
out=$(run_driver --shift --press run-archiver --press close app.exe)
grep -q "Arkivo not found on your system." <<<"$out" || check "Shift held: message 27" "message 27" "$out"
host=$("$ARKIVO_BIN/arkivo-sfx-host" --shift --archiver "$command" --press run-archiver --press close app.exe 2>&1)
check "Shift held: as on the host" "$host" "$out"
check "Shift held: nothing started" "" "$(ls "$work/Program Files/Arc/command.txt" 2>/dev/null)"

registry delete 'HKCR\arkivo' /f
out=$(run_driver --press run-archiver --press close app.exe)
grep -q "Arkivo not found on your system." <<<"$out" || check "not registered: message 27" "message 27" "$out"
host=$("$ARKIVO_BIN/arkivo-sfx-host" --press run-archiver --press close app.exe 2>&1)
check "not registered: as on the host" "$host" "$out"
finish
