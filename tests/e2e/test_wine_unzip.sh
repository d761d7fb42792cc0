#!/usr/bin/env bash
# The real stub under Wine unzipping: unattended runs, the overwrite question,
# a damaged member, an unsafe member name and the abort question. Every
# transcript must equal arkivo-sfx-host's for the same image and options;
# both runners see drive Z: as the host's root, and every image names its
# folder on Z:, so that no default temporary folder differs between them.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

T=$'\t'
title="Arkivo Self-Extractor"
stub=$ARKIVO_BIN/arkivo-sfx-stub.exe
work=${ARKIVO_WORK:-$(mktemp -d)}/wine-unzip
rm -rf "$work" && mkdir -p "$work"
work=$(cd "$work" && pwd)
started=$SECONDS

# The Windows form of a host path on drive Z:.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

build() {  # build ZIP OUTPUT [builder options]
  "$ARKIVO_BIN/arkivo-sfx-build" --stub "$stub" "${@:3}" "$1" -o "$2" ||
    { echo "FAIL: the builder refused $1"; exit 1; }
}

# both NAME SETUP [runner options] IMAGE [ARGUMENTS]: SETUP (a command) puts
# the destination in its starting state before each runner; the Wine run goes
# second, so its files are what the caller checks; its transcript is in $out.
out=""
both() {
  local name=$1 setup=$2 host
  shift 2
  $setup
  host=$("$ARKIVO_BIN/arkivo-sfx-host" "$@" 2>&1)
  $setup
  out=$(run_driver "$@")
  check "$name: as on the host" "$host" "$out"
}

# check_tree NAME EXPECTED_DIR ACTUAL_DIR: same folders (empty ones too) and files.
check_tree() {
  local diffs
  diffs=$(diff -r "$2" "$3" 2>&1)
  check "$1" "" "$diffs"
}

# The sample: nested folders, an empty file, an empty folder, a file of a few
# hundred KB (compressible, so it is deflated) and a small one; zipped by
# Info-ZIP, extracted by Python's zipfile as the reference.
command -v zip >/dev/null || { echo "FAIL: Info-ZIP zip is not installed"; exit 1; }
mkdir -p "$work/tree/docs/deep/deeper" "$work/tree/empty folder"
seq 1 60000 | sed 's/$/ line of the sample text/' >"$work/tree/docs/deep/deeper/large.txt"
: >"$work/tree/docs/empty.txt"
echo "top level" >"$work/tree/readme.txt"
(cd "$work/tree" && zip -qr "$work/sample.zip" .)
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
  "$work/sample.zip" "$work/reference"
[ "$(stat -c %s "$work/reference/docs/deep/deeper/large.txt")" -gt 200000 ] ||
  { echo "FAIL: the sample is smaller than meant"; exit 1; }

# (1) Unattended runs: the build's flag, and "-auto FOLDER" on the command line.
build "$work/sample.zip" "$work/auto.exe" --unattended --folder "$(winpath "$work/auto-built")"
build "$work/sample.zip" "$work/plain.exe" --folder "$(winpath "$work/plain")"
clear_auto() { rm -rf "$work/auto-built" "$work/auto-line"; }
both "unattended build" clear_auto "$work/auto.exe"
check "unattended build: exit" "exit${T}0" "$(tail -n1 <<<"$out")"
check_tree "unattended build: the tree as zipfile extracts it" "$work/reference" "$work/auto-built"
both "-auto on the command line" clear_auto "$work/plain.exe" -auto "$(winpath "$work/auto-line")"
check "-auto: exit" "exit${T}0" "$(tail -n1 <<<"$out")"
check_tree "-auto: the tree as zipfile extracts it" "$work/reference" "$work/auto-line"

# (2) The overwrite question, attended: the destination already holds the
# file with other content. answer, content afterwards, exit code.
mkdir -p "$work/new"
echo "new" >"$work/new/note.txt"
(cd "$work/new" && zip -q "$work/note.zip" note.txt)
build "$work/note.zip" "$work/note.exe" --folder "$(winpath "$work/existing")"
existing() { rm -rf "$work/existing" && mkdir "$work/existing" && echo "old" >"$work/existing/note.txt"; }
while read -r answer content code; do
  both "overwrite, $answer" existing --answer "$answer" "$work/note.exe"
  question=$(grep -cxF "box${T}main${T}$title${T}File $(winpath "$work/existing")\\note.txt already exists.  Overwrite file?${T}YESNOCANCEL${T}none${T}$answer" <<<"$out")
  check "overwrite, $answer: asked once; content; exit" "1 $content exit${T}$code" \
    "$question $(cat "$work/existing/note.txt") $(tail -n1 <<<"$out")"
done <<'EOF'
yes new 0
no old 0
cancel old 1
EOF
# Cancel ends the run and the dialog: the question is the last box.
check "overwrite, cancel: no box after the question" "Overwrite" \
  "$(grep "^box" <<<"$out" | tail -n1 | grep -o Overwrite)"
# A file whose name differs only in case is the same file to Windows: the
# question comes, and Yes writes into it under its own name.
existing_upper() { rm -rf "$work/existing" && mkdir "$work/existing" && echo "old" >"$work/existing/NOTE.TXT"; }
both "overwrite, other case" existing_upper --answer yes "$work/note.exe"
check "overwrite, other case: asked once; one file, its name kept, new content; exit" \
  "1 NOTE.TXT new exit${T}0" \
  "$(grep -c "already exists.  Overwrite file?" <<<"$out") $(ls "$work/existing") $(cat "$work/existing/NOTE.TXT") $(tail -n1 <<<"$out")"

# (3) A stored member with one data byte flipped in the image (after the
# range the image CRC covers): message 30 with the path and both CRCs.
mkdir -p "$work/crc-src"
printf 'record %s\n' $(seq 1 3000) >"$work/crc-src/data.txt"
(cd "$work/crc-src" && zip -q0 "$work/crc.zip" data.txt)
build "$work/crc.zip" "$work/crc.exe" --folder "$(winpath "$work/crc")"
crcs=$(python3 - "$work/crc.exe" "$work/crc-src/data.txt" <<'EOF'
import sys, zlib
image = bytearray(open(sys.argv[1], 'rb').read())
data = bytearray(open(sys.argv[2], 'rb').read())
marker = b'record 1500\n'
image[image.index(marker)] ^= 0x20
open(sys.argv[1], 'wb').write(image)
good = zlib.crc32(data)
data[data.index(marker)] ^= 0x20
print('%08x %08x' % (zlib.crc32(data), good))
EOF
)
read -r bad good <<<"$crcs"
clear_crc() { rm -rf "$work/crc"; }
both "bad CRC" clear_crc "$work/crc.exe"
check "bad CRC: message 30, exit 2" "box${T}main${T}$title${T}ZIP damaged: file $(winpath "$work/crc")\\data.txt: Bad CRC $bad (should be $good).  Possible cause: file transfer error.${T}OK${T}error${T}ok
exit${T}2" "$(grep -v "^status\|^dialog" <<<"$out")"

# (4) Unsafe member names, plain (bit 11 clear), after a good member: the
# fatal box naming the member, exit 2, the good member alone in the folder
# and nothing outside it. A colon anywhere (a drive, an NTFS stream) and a
# device name as an element, with or without an extension, are unsafe too.
# The builder refuses such names; --raw takes the ZIP as it is.
mkdir -p "$work/unsafe"
clear_unsafe() { rm -rf "$work/unsafe/dest" "$work/unsafe/evil.txt"; }
n=0
while IFS= read -r name <&4; do
  n=$((n + 1))
  python3 - "$work/unsafe$n.zip" "$name" <<'EOF'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('ok.txt', 'fine\n')
    z.writestr(sys.argv[2], 'evil\n')
EOF
  build "$work/unsafe$n.zip" "$work/unsafe$n.exe" --raw --folder "$(winpath "$work/unsafe/dest")"
  both "unsafe name $name" clear_unsafe "$work/unsafe$n.exe"
  check "unsafe name $name: fatal box, exit 2, only the good member written" \
    "box${T}main${T}$title${T}Unsafe file name in Zip file: $name${T}OK${T}error${T}ok
exit${T}2
$work/unsafe/dest
$work/unsafe/dest/ok.txt" "$(grep -v "^status\|^dialog" <<<"$out")
$(find "$work/unsafe" -mindepth 1 | sort)"
done 4<<'EOF'
../evil.txt
dir/file.txt:hidden
a::$DATA
CON
nul.txt
sub/LPT1
EOF

# (5) A click on the dialog while the run goes: the abort question. Yes ends
# the run with exit 1; No lets it complete.
clear_plain() { rm -rf "$work/plain"; }
both "abort, yes" clear_plain --click-during-run --answer yes "$work/plain.exe"
check "abort, yes: the question, exit 1" "box${T}main${T}$title${T}Abort unzip operation?${T}YESNO${T}question${T}yes
exit${T}1" "$(grep -v "^status\|^dialog" <<<"$out")"
both "abort, no" clear_plain --click-during-run --answer no "$work/plain.exe"
check "abort, no: the question, then the run completes" "Abort unzip operation?
exit${T}0" "$(grep "^box" <<<"$out" | head -n1 | cut -f4)
$(tail -n1 <<<"$out")"
check_tree "abort, no: the whole tree" "$work/reference" "$work/plain"

echo "took $((SECONDS - started)) s"
finish
