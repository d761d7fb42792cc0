#!/bin/bash
# Password-protected self-extractors under arkivo-sfx-host: the builder's
# encryption (read back by unzip -P, 7z and Python's zipfile, fresh headers
# every build, AES refused), then the password dialog and the folder browser
# as a table of scripted users; transcripts, exit statuses and trees.
set -u
: "${ARKIVO_BIN:?}" "${ARKIVO_WORK:?}"
work="$ARKIVO_WORK/host_password"
rm -rf "$work" && mkdir -p "$work/sample/docs/deep" "$work/sample/empty" "$work/c/tmp" || exit 1
cd "$work" || exit 1
seq 1 30000 > sample/docs/deep/numbers.txt
head -c 70000 /dev/urandom > sample/docs/noise.bin
echo "read me" > sample/readme.txt
: > sample/zero.txt
secret=$'s\xe9same ouvre-toi'  # a byte above 127, as typed in code page 1252
printf '%s\n' "$secret" > password.txt

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tab=$'\t'
build=$ARKIVO_BIN/arkivo-sfx-build
host=$ARKIVO_BIN/arkivo-sfx-host

# ---- the builder
"$build" --quiet --password-file password.txt sample -o folder.exe 2> build.err || fail "build from the folder: $(cat build.err)"
[ "$(grep -c 'traditional ZIP encryption is weak' build.err)" = 1 ] || fail "no single warning: $(cat build.err)"
grep -qF "$secret" build.err && fail "the builder showed the password"
# Written to a pipe, so every member has a data descriptor (the check byte
# is then the time's); the folder's members check the CRC's.
(cd sample && python3 -c '
import os, sys, zipfile
z = zipfile.ZipFile(sys.stdout.buffer, "w", zipfile.ZIP_DEFLATED)
for top, folders, files in sorted(os.walk(".")):
    for name in sorted(folders + files):
        z.write(os.path.join(top, name), os.path.relpath(os.path.join(top, name)))
z.close()' | cat > ../plain.zip)
"$build" --quiet --password "$secret" plain.zip -o zip.exe 2> /dev/null || fail "build from a ZIP"
for image in folder.exe zip.exe; do
  rm -rf ref && mkdir ref && cp -r sample/. ref/
  rm -rf u && mkdir u && (cd u && unzip -q -P "$secret" "../$image" 2> /dev/null)
  diff -r ref u > /dev/null || fail "$image: unzip -P differs"
  rm -rf u && 7z x -tzip -p"$secret" -ou "$image" > /dev/null 2>&1 || fail "$image: 7z failed"
  diff -r ref u > /dev/null || fail "$image: 7z differs"
  rm -rf u && python3 -c 'import os, sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2], pwd=os.fsencode(sys.argv[3]))' \
    "$image" u "$secret" || fail "$image: zipfile failed"
  diff -r ref u > /dev/null || fail "$image: zipfile differs"
  rm -rf u && mkdir u && unzip -q -P wrong "$image" -d u > /dev/null 2>&1 && fail "$image: a wrong password passed unzip"
done
"$build" --quiet --password-file password.txt sample -o again.exe 2> /dev/null
[ "$(stat -c %s again.exe)" = "$(stat -c %s folder.exe)" ] || fail "two builds differ in size"
cmp -s again.exe folder.exe && fail "two builds have the same encryption headers"
# AES, strong or double encryption: refused with the member named, nothing written.
7z a -tzip -mem=AES256 -pkey aes.zip ./sample/readme.txt > /dev/null 2>&1
(cd sample && zip -q -P key ../zipcrypto.zip readme.txt)
for c in "aes.zip|AES encryption|" "zipcrypto.zip|already encrypted|--password-file password.txt" \
         "plain.zip|the password is empty|--password="; do
  IFS='|' read -r input reason options <<< "$c"
  rm -f refused.exe
  # shellcheck disable=SC2086
  "$build" --quiet $options "$input" -o refused.exe 2> refused.err && fail "$input was built"
  grep -q "$reason" refused.err || fail "$input: $(cat refused.err)"
  [ -e refused.exe ] && fail "$input: output left behind"
  ls | grep -q 'refused.exe\.' && fail "$input: scratch file left behind"
done
# A ZIP encrypted by its writer is taken as it is and asks for its password.
"$build" --quiet zipcrypto.zip -o taken.exe || fail "zipcrypto.zip refused"

# ---- the password dialog and the browser
title="Arkivo Self-Extractor"
prompt="password${tab}${title} - Password${tab}This self-extracting Zip file is password protected.\\n\\nPlease type the &password:"
# The last member of last_plain.exe is not encrypted; no_flag.exe holds
# encrypted members but was built without the flag (central bits cleared).
(cd sample && zip -q -P "$secret" ../last_plain.zip readme.txt && zip -q ../last_plain.zip zero.txt)
"$build" --quiet last_plain.zip -o last_plain.exe
python3 - sample/readme.txt "$secret" <<'EOF'
import sys, subprocess
subprocess.run(["zip", "-q", "-P", sys.argv[2], "enc.zip", sys.argv[1]], check=True)
b = bytearray(open("enc.zip", "rb").read())
at = b.find(b"PK\x01\x02")
b[at + 8] &= 0xFE
open("no_flag.zip", "wb").write(b)
EOF
"$build" --quiet --raw no_flag.zip -o no_flag.exe

# run NAME IMAGE [OPTIONS]: drive C: is $work/c, the destination C:\out
run() {
  local name=$1 image=$2
  shift 2
  rm -rf c/out c/chosen && mkdir -p c/chosen
  TMP="$work/c/tmp" "$host" --drive "C=$work/c" --folder 'C:\out' "$@" "$image" > "$name.out" 2> "$name.err"
  status=$?
  grep -qF "$secret" "$name.out" && fail "$name: the transcript shows the password"
}
lines() { grep -c "^$1" "$2"; }

run right folder.exe --password "$secret"
[ "$status" = 0 ] || fail "right: exit $status"
diff -r sample c/out > /dev/null || fail "right: tree differs"
[ "$(sed -n 2p right.out)" = "${prompt}${tab}ok" ] || fail "right: $(cat right.out)"

run wrong folder.exe --password "$(python3 "$ARKIVO_SOURCE/tests/e2e/wrong_password.py" folder.exe)"
[ "$status" = 2 ] || fail "wrong: exit $status"
grep -qF "box${tab}main${tab}${title}${tab}Incorrect password specified${tab}OK${tab}error${tab}ok" wrong.out ||
  fail "wrong: $(cat wrong.out)"
[ -z "$(find c/out -type f 2> /dev/null)" ] || fail "wrong: files written"

# Cancel twice: Unzip is enabled again after the first.
run cancel folder.exe --password-cancel --press unzip --press unzip
[ "$status" = 0 ] || fail "cancel: exit $status"
[ "$(grep -cxF "${prompt}${tab}cancel" cancel.out)" = 2 ] || fail "cancel: $(cat cancel.out)"
[ -z "$(find c/out -type f 2> /dev/null)" ] || fail "cancel: something was written"

run empty folder.exe --password ""
[ "$(tail -n 3 empty.out)" = "${prompt}${tab}ok
${prompt}${tab}cancel
exit${tab}0" ] || fail "empty OK: $(cat empty.out)"

run again folder.exe --password "$secret" --overwrite on --press unzip --press unzip
[ "$(lines password again.out)" = 2 ] || fail "again: $(cat again.out)"
run once last_plain.exe --password "$secret" --overwrite on --press unzip --press unzip
[ "$(lines password once.out)" = 1 ] || fail "last member plain: $(cat once.out)"
[ "$(lines 'box.*2 file(s) unzipped' once.out)" = 2 ] || fail "last member plain, runs: $(cat once.out)"

run no_flag no_flag.exe --password "$secret"
[ "$(lines password no_flag.out)" = 0 ] || fail "no flag asked: $(cat no_flag.out)"
grep -qF "${tab}No password specified${tab}" no_flag.out || fail "no flag: $(cat no_flag.out)"

run browse folder.exe --password "$secret" --press browse --press unzip --browse 'C:\chosen'
grep -qxF "browse${tab}Unzip to Folder:${tab}C:\\chosen" browse.out || fail "browse: $(cat browse.out)"
diff -r sample c/chosen > /dev/null || fail "browse: not unzipped into the chosen folder"
run browse_cancel folder.exe --password "$secret" --press browse --press unzip --browse-cancel
grep -qxF "browse${tab}Unzip to Folder:${tab}cancel" browse_cancel.out || fail "browse cancel: $(cat browse_cancel.out)"
diff -r sample c/out > /dev/null || fail "browse cancel: not unzipped into the typed folder"

[ "$failures" = 0 ] && echo "host password: all passed"
exit "$failures"
