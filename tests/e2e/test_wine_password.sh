#!/usr/bin/env bash
# The real stub's password dialog and the system folder browser under Wine:
# the right password (the tree as extracted by zipfile), Cancel, a wrong
# password, Browse with a choice and with Cancel. Every transcript must equal
# arkivo-sfx-host's for the same image and options. The browser chooses on
# drive P:, a mapped folder, which Wine's browser finds reliably.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

T=$'\t'
title="Arkivo Self-Extractor"
stub=$ARKIVO_BIN/arkivo-sfx-stub.exe
work=${ARKIVO_WORK:-$(mktemp -d)}/wine-password
rm -rf "$work" && mkdir -p "$work/tree/docs" "$work/p"
work=$(cd "$work" && pwd)
winpath() { printf 'Z:%s' "${1//\//\\}"; }

seq 1 20000 | sed 's/$/ secret line/' > "$work/tree/docs/big.txt"
echo "top level" > "$work/tree/readme.txt"
secret=$'s\xe9same'
printf '%s\n' "$secret" > "$work/password.txt"
"$ARKIVO_BIN/arkivo-sfx-build" --quiet --stub "$stub" --password-file "$work/password.txt" \
  --folder "$(winpath "$work/out")" "$work/tree" -o "$work/locked.exe" 2> /dev/null ||
  { echo "FAIL: the builder refused the tree"; exit 1; }
python3 -c 'import os, sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2], pwd=os.fsencode(sys.argv[3]))' \
  "$work/locked.exe" "$work/reference" "$secret"

# both NAME [runner options]: host first, then Wine into a cleared folder;
# the Wine run's transcript is in $out and its files are what is checked.
out=""
both() {
  local name=$1 host
  shift
  rm -rf "$work/out" "$work/p/chosen" && mkdir -p "$work/p/chosen"
  host=$("$ARKIVO_BIN/arkivo-sfx-host" --drive "P=$work/p" "$@" "$work/locked.exe" 2>&1)
  rm -rf "$work/out" "$work/p/chosen" && mkdir -p "$work/p/chosen"
  # Wine reads a command line in the locale's UTF-8 and hands the driver its
  # ANSI form: the host runner's code page 1252 bytes go in as UTF-8.
  local args=() a
  for a in "$@"; do args+=("$(printf '%s' "$a" | iconv -f CP1252 -t UTF-8)"); done
  out=$(run_driver --drive "P=$work/p" "${args[@]}" "$work/locked.exe")
  check "$name: as on the host" "$host" "$out"
  grep -qF "$secret" <<<"$out" && check "$name: the password is not shown" "" "shown"
}
prompt="password${T}$title - Password${T}This self-extracting Zip file is password protected.\\n\\nPlease type the &password:"

both "right password" --password "$secret"
check "right password: typed, confirmed, exit 0" "${prompt}${T}ok
exit${T}0" "$(grep '^password\|^exit' <<<"$out")"
check "right password: the tree" "" "$(diff -r "$work/reference" "$work/out" 2>&1)"

both "cancel" --password-cancel
check "cancel: no run, exit 0" "${prompt}${T}cancel
exit${T}0" "$(grep -v '^dialog' <<<"$out")"

both "wrong password" --password "$(python3 "$ARKIVO_SOURCE/tests/e2e/wrong_password.py" "$work/locked.exe")"
check "wrong password: message 6, exit 2" "box${T}main${T}$title${T}Incorrect password specified${T}OK${T}error${T}ok
exit${T}2" "$(grep '^box\|^exit' <<<"$out")"
check "wrong password: nothing written" "" "$(find "$work/out" -type f 2>/dev/null)"

both "browse" --password "$secret" --press browse --press unzip --browse 'P:\chosen'
check "browse: the line" "browse${T}Unzip to Folder:${T}P:\\chosen" "$(grep '^browse' <<<"$out")"
check "browse: unzipped into the chosen folder" "" "$(diff -r "$work/reference" "$work/p/chosen" 2>&1)"

both "browse cancelled" --password "$secret" --press browse --press unzip --browse-cancel
check "browse cancelled: the line" "browse${T}Unzip to Folder:${T}cancel" "$(grep '^browse' <<<"$out")"
check "browse cancelled: unzipped into the folder typed before" "" "$(diff -r "$work/reference" "$work/out" 2>&1)"

finish
