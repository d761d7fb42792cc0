#!/bin/bash
# The main dialog under arkivo-sfx-host with images made by the builder: the
# simulated user's Unzip and Close, --no-unzip, the unattended start, the
# overwrite question; transcripts, exit statuses and the extracted trees.
set -u
: "${ARKIVO_BIN:?}" "${ARKIVO_WORK:?}"
work="$ARKIVO_WORK/host_dialog"
rm -rf "$work" && mkdir -p "$work/sample/docs" "$work/c/tmp" || exit 1
cd "$work" || exit 1
seq 1 3000 > sample/docs/numbers.txt
echo "read me" > sample/readme.txt

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tab=$'\t'
title="Arkivo Self-Extractor"
intro="To unzip all files in sample.exe to the specified folder press the Unzip button."
dialog_line="dialog${tab}${title} - sample.exe${tab}${intro}"

# run NAME [OPTIONS] [ARGS]: drive C: is $work/c and TMP its folder tmp;
# transcript into NAME.out, exit status into $status
run() {
  local name=$1
  shift
  TMP="$work/c/tmp" "$ARKIVO_BIN/arkivo-sfx-host" --drive "C=$work/c" "$@" > "$name.out" 2> "$name.err"
  status=$?
}
# same_tree FOLDER: the extracted tree equals the sample
same_tree() { diff -r sample "$1" > /dev/null; }

"$ARKIVO_BIN/arkivo-sfx-build" sample -o sample.exe || { echo "FAIL: build"; exit 1; }

run attended --folder 'C:\out' sample.exe
expected="${dialog_line}${tab}C:\\tmp
status${tab}2 file(s) unzipped successfully
box${tab}main${tab}${title}${tab}2 file(s) unzipped successfully${tab}OK${tab}none${tab}ok
exit${tab}0"
[ "$(cat attended.out)" = "$expected" ] || fail "attended transcript: $(cat attended.out)"
[ "$status" = 0 ] || fail "attended exit status $status"
same_tree c/out || fail "attended: extracted tree differs"

run closed --no-unzip sample.exe
[ "$(cat closed.out)" = "${dialog_line}${tab}C:\\tmp
exit${tab}0" ] || fail "--no-unzip transcript: $(cat closed.out)"
[ -z "$(ls c/tmp)" ] || fail "--no-unzip extracted something"

run unattended sample.exe -auto 'C:\auto'
[ "$(cat unattended.out)" = "${dialog_line}${tab}C:\\auto
exit${tab}0" ] || fail "unattended transcript: $(cat unattended.out)"
same_tree c/auto || fail "unattended: extracted tree differs"

# Into the same folder again: the first existing file raises the question.
question="File C:\\out\\docs\\numbers.txt already exists.  Overwrite file?"
run cancelled --folder 'C:\out' --answer cancel sample.exe
grep -qF "box${tab}main${tab}${title}${tab}${question}${tab}YESNOCANCEL${tab}none${tab}cancel" cancelled.out ||
  fail "overwrite question: $(cat cancelled.out)"
[ "$(grep -c '^box' cancelled.out)" = 1 ] || fail "cancel: more boxes than the question"
[ "$(tail -n 1 cancelled.out)" = "exit${tab}1" ] || fail "cancel: exit line $(tail -n 1 cancelled.out)"
[ "$status" = 1 ] || fail "cancel: exit status $status"

echo changed > c/out/readme.txt
run overwritten --folder 'C:\out' --overwrite on sample.exe
[ "$(grep -c '^box' overwritten.out)" = 1 ] || fail "--overwrite on asked: $(cat overwritten.out)"
[ "$status" = 0 ] || fail "--overwrite on: exit status $status"
same_tree c/out || fail "--overwrite on: tree differs"

[ "$failures" = 0 ] && echo "host dialog: all passed"
exit "$failures"
