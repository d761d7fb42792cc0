#!/usr/bin/env bash
# The driver on its own, against a stand-in for the stub's dialogs
# (tests/wine/dialog_fixture.cpp): what it prints, types, clicks and answers.
# The fixture's exit code is 10 per Unzip it received, plus 1 when declined.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

fixture=$ARKIVO_BIN/wine-fixtures/arkivo-dialog-fixture.exe
T=$'\t'
title="Arkivo Self-Extractor"
dialog="dialog${T}$title - arkivo-dialog-fixture.exe${T}To unzip all files in arkivo-dialog-fixture.exe to the specified folder press the Unzip button.${T}C:\\default"
question="File a.txt already exists.  Overwrite file?${T}YESNOCANCEL${T}question"
result="status${T}1 file(s) unzipped successfully
box${T}main${T}$title${T}1 file(s) unzipped successfully${T}OK${T}none${T}ok"

# Typed folder, ticked checkbox, typed password, a scripted answer; Unzip once,
# then Close after the run.
check "attended run with typed values" "$dialog
password${T}$title - Password${T}Please type the &password:${T}ok
status${T}Unzipping to C:\\out, overwrite 1, password secret
box${T}main${T}$title${T}$question${T}yes
$result
exit${T}10" "$(run_driver --folder 'C:\out' --overwrite on --password secret --answer yes \
  "$fixture" password exists)"

# Without answers a box takes its default button (here the second, No).
check "default button" "$dialog
status${T}Unzipping to C:\\default, overwrite 0, password 
box${T}main${T}$title${T}$question${T}no
$result
exit${T}10" "$(run_driver "$fixture" exists)"

# Cancel aborts: the dialog ends at once and nothing more is printed.
check "cancelled run" "$dialog
status${T}Unzipping to C:\\default, overwrite 0, password 
box${T}main${T}$title${T}$question${T}cancel
exit${T}11" "$(run_driver --answer cancel "$fixture" exists)"

# Every button set and icon; an answer that names no button leaves the
# default. The exit code packs the answers: 12642 (ok cancel yes retry cancel)
# modulo 256 is 98.
text="Line one\\nline two"
check "button sets and icons" "box${T}none${T}$title${T}$text${T}OK${T}warning${T}ok
box${T}none${T}$title${T}$text${T}OKCANCEL${T}information${T}cancel
box${T}none${T}$title${T}$text${T}YESNO${T}question${T}yes
box${T}none${T}$title${T}$text${T}ABORTRETRYIGNORE${T}error${T}retry
box${T}none${T}$title${T}$text${T}YESNOCANCEL${T}none${T}cancel
exit${T}98" \
  "$(run_driver --answer ok --answer cancel --answer ok --answer retry "$fixture" boxes 2>/dev/null)"

# A prompt before the dialog has no owner; No ends the program.
check "declined prompt" "box${T}none${T}$title${T}Unzip the fixture?${T}YESNO${T}none${T}no
exit${T}1" "$(run_driver --answer no "$fixture" prompt)"

# Unattended: the dialog unzips and closes by itself; the driver presses
# nothing (one Unzip only) and still reports the dialog.
check "unattended run" "box${T}none${T}$title${T}Unzip the fixture?${T}YESNO${T}none${T}yes
$dialog
exit${T}10" "$(run_driver "$fixture" prompt /auto)"

check "no unzip" "$dialog
exit${T}0" "$(run_driver --no-unzip "$fixture")"

# --drive maps a drive for the run only; Wine reads its label from the folder.
drive=${ARKIVO_WORK:-$(mktemp -d)}/wine-driver-drive
mkdir -p "$drive" && printf 'PKBACK# 001\n' >"$drive/.windows-label"
prefix=${ARKIVO_WINEPREFIX:-$(dirname "$ARKIVO_BIN")/wineprefix}
check "mapped drive" "$dialog
status${T}Unzipping to C:\\default, overwrite 0, password , label PKBACK# 001
box${T}main${T}$title${T}$question${T}no
$result
exit${T}10
link removed" "$(run_driver --drive Q="$drive" "$fixture" exists label)
$([ -e "$prefix/dosdevices/q:" ] && echo "link left" || echo "link removed")"

# A refused folder: the error box, then Close once Unzip is enabled again.
check "refused folder" "$dialog
box${T}main${T}$title${T}No folder specified.${T}OK${T}error${T}ok
exit${T}10" "$(run_driver --folder '' "$fixture")"

# An unattended run that refuses its folder leaves the dialog open: the
# driver presses Close once the posted Unzip has been handled.
check "refused unattended run" "${dialog%C:*}
box${T}main${T}$title${T}No folder specified.${T}OK${T}error${T}ok
exit${T}10" "$(run_driver --timeout 20 "$fixture" /auto nofolder)"

# A program that ignores Close is killed at the timeout: no exit line, and
# the driver fails with status 3. The bound only tells a kill from a hang:
# Wine's own start-up takes many seconds on a loaded machine.
start=$(date +%s)
out=$(run_driver --timeout 3 "$fixture" stuck 2>/dev/null)
status=$?
elapsed=$(($(date +%s) - start))
check "timeout" "$dialog
$result
driver status 3, on time" "$out
driver status $status, $([ "$elapsed" -lt 60 ] && echo on time || echo "late ($elapsed s)")"

# A program that showed no dialog and no box did not reach the desktop: the
# driver prints its exit line but fails with status 4.
out=$(run_driver "$fixture" silent 2>/dev/null)
status=$?
check "nothing shown" "exit${T}0
driver status 4" "$out
driver status $status"

# A wineserver left running for the prefix by a Wine command without a
# display: the next run ends it first and gets its dialog as usual. Made
# under the prefix's lock: started while another test's run holds the
# prefix, it would serve that run's stub, which could then show no dialog.
# The server must not inherit the lock.
(flock 9; unset DISPLAY; export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all
  wineserver -p 20 9>&- && winepath -w / >/dev/null 2>&1 9>&-) 9>"$prefix.lock"
check "leftover wineserver" "$dialog
exit${T}0" "$(run_driver --no-unzip "$fixture")"

finish
