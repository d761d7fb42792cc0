#!/usr/bin/env bash
# arkivo-sfx-build.exe under Wine: it zips a Windows folder holding names in
# several scripts (read with the wide calls, stored as UTF-8 with bit 11),
# the real stub unzips the result exactly through the driver (copies of a
# file among them), and the Linux and Windows builders make byte-identical
# images from the same input.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"
windows_builder=$ARKIVO_BIN/arkivo-sfx-build.exe
if [ ! -f "$windows_builder" ]; then
  echo "FAIL: $windows_builder is not built (tools/setup-debian.sh installs what it needs)"
  exit 1
fi

work=${ARKIVO_WORK:-$(mktemp -d)}/wine-builder
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
cd "$work" || exit 1
winpath() { printf 'Z:%s' "${1//\//\\}"; }

# The console builder under the driver's prefix, one Wine user at a time; its
# wineserver is ended so that the next windowed run starts clean.
prefix=${ARKIVO_WINEPREFIX:-$(dirname "$ARKIVO_BIN")/wineprefix}
run_built_builder() {
  (
    export WINEPREFIX=$prefix WINEARCH=win32 WINEDEBUG=-all LANG=C.UTF-8 LC_ALL=C.UTF-8
    exec 9>"$WINEPREFIX.lock"
    flock 9
    wine "$windows_builder" "$@"
    status=$?
    wineserver -k >/dev/null 2>&1
    exit $status
  )
}
# The prefix as the driver makes it, before the builder first uses it.
run_driver --no-unzip "$ARKIVO_BIN/arkivo-sfx-stub.exe" >/dev/null 2>&1

mkdir -p "tree/Résumé" "tree/Ελληνικά/Кириллица" "tree/日本語" tree/empty
echo "latin" > "tree/Résumé/café.txt"
seq 1 40000 > "tree/Ελληνικά/Кириллица/числа.txt"
echo "cjk" > "tree/日本語/ファイル.txt"
echo "emoji" > "tree/emoji 😀.txt"
head -c 300000 /dev/urandom > tree/noise.bin
touch -d '2020-05-06 07:08:10' tree/noise.bin
# Copies: compressed once, each member extracts on its own.
cp "tree/Résumé/café.txt" "tree/Résumé/café copy.txt"
seq 1 400000 > tree/big.txt
cp tree/big.txt "tree/日本語/big copy.txt"

out=$(run_built_builder "$(winpath "$work/tree")" -o "$(winpath "$work/win.exe")" --unattended \
  --folder "$(winpath "$work/out")")
check "Windows builder: exit status and summary" "0 13" "$? $(grep -o '[0-9]* members' <<<"$out" | cut -d' ' -f1)"
listing=$(python3 -c '
import sys,zipfile
z=zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
for i in z.infolist(): print(i.filename, i.flag_bits & 0x800)' win.exe)
check "Windows builder: UTF-8 names with bit 11" "Résumé/ 2048
Résumé/café copy.txt 2048
Résumé/café.txt 2048
big.txt 0
emoji 😀.txt 2048
empty/ 0
noise.bin 0
Ελληνικά/ 2048
Ελληνικά/Кириллица/ 2048
Ελληνικά/Кириллица/числа.txt 2048
日本語/ 2048
日本語/big copy.txt 2048
日本語/ファイル.txt 2048" "$listing"

rm -rf out
result=$(run_driver "$work/win.exe")
check "real stub: run ends cleanly" "exit	0" "$(tail -n1 <<<"$result")"
# Names and contents as the Windows folder held them.
check "real stub: unzipped exactly" "" "$(diff -r tree out 2>&1)"

# Same input, same options: the same bytes from both builders.
(cd tree && zip -qr ../in.zip .)
for options in "" "--unattended --overwrite --info Hi --level 3"; do
  # shellcheck disable=SC2086
  "$ARKIVO_BIN/arkivo-sfx-build" --quiet $options in.zip -o linux-zip.exe &&
    run_built_builder --quiet $options in.zip -o windows-zip.exe
  check "ZIP input${options:+ ($options)}: identical images" "" "$(cmp linux-zip.exe windows-zip.exe 2>&1)"
  # shellcheck disable=SC2086
  TZ=UTC "$ARKIVO_BIN/arkivo-sfx-build" --quiet $options tree -o linux-folder.exe &&
    run_built_builder --quiet $options "$(winpath "$work/tree")" -o windows-folder.exe
  check "folder input${options:+ ($options)}: identical images" "" "$(cmp linux-folder.exe windows-folder.exe 2>&1)"
done

# Paths from the wide command line: a non-ASCII input and output name.
cp in.zip "entrée ü.zip"
run_built_builder --quiet "$(winpath "$work/entrée ü.zip")" -o "$(winpath "$work/sortie ü.exe")" --folder "C:\Dossier"
"$ARKIVO_BIN/arkivo-sfx-build" --quiet in.zip -o linux-named.exe --folder "C:\Dossier"
check "wide command line: non-ASCII paths" "" "$(cmp linux-named.exe "sortie ü.exe" 2>&1)"

# Refusals read the same on Windows: a message naming the member, exit 1, no output.
mkdir -p bad/Sub bad/sub && echo 1 > bad/Sub/x && echo 2 > bad/sub/X
message=$(run_built_builder "$(winpath "$work/bad")" -o bad.exe 2>&1)
check "Windows builder: refusal" "1 0" "$? $(ls bad.exe* 2>/dev/null | wc -l)"
check "Windows builder: refusal names both" "1" "$(grep -c "'Sub/x' and 'sub/X': differ only in case" <<<"$message")"
finish
