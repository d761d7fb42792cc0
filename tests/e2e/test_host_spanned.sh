#!/bin/bash
# Spanned sets made by the builder, run by arkivo-sfx-host from drive A: with
# the disks swapped at the prompts: many volume sizes (volume ends before a
# signature, between a signature and its header, inside member data, one
# byte of data over), .ZIP and .EXE volumes; the joined set passes unzip -t;
# the wrong disk, Cancel and Abort; a last disk cut short; Run Arkivo on a set
# of .ZIP volumes.
set -u
: "${ARKIVO_BIN:?}" "${ARKIVO_WORK:?}"
work="$ARKIVO_WORK/host_spanned"
rm -rf "$work" && mkdir -p "$work/sample/docs" "$work/big" "$work/c" || exit 1
cd "$work" || exit 1
echo "read me" > sample/readme.txt
seq 1 2500 > sample/docs/numbers.txt
noise() { python3 -c "import random, sys; random.seed($2); sys.stdout.buffer.write(random.randbytes($1))"; }
noise 3000 1 > sample/docs/noise.bin
printf 'x' > sample/docs/one.txt
noise 70000 2 > big/noise.bin
echo tail > big/tail.txt

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tab=$'\t'

# run SET NAME [OPTIONS]: starts A:\setup.EXE from disk 1 of SET.disks,
# inserting every further disk in order; destination C:\NAME.
run() {
  local set=$1 name=$2
  shift 2
  local inserts=() d
  for d in $(ls -d "$work/$set/setup.disks"/disk* | sort -V | tail -n +2); do inserts+=(--insert "$d"); done
  rm -rf "c/$name"
  "$ARKIVO_BIN/arkivo-sfx-host" --drive "C=$work/c" --drive "A=$work/$set/setup.disks/disk1" \
    "${inserts[@]}" --folder "C:\\$name" "$@" 'A:\setup.exe' > "$name.out" 2> "$name.err"
  status=$?
}

# The kind of each volume end of SET (ZIP: the .ZIP volumes; EXE: disk 1's
# self-extractor included) as the next volume begins: "signature" (a
# record's signature did not fit), "header" (the volume ends right after a
# local header's signature), "record" (another record did not fit), "data",
# "overlap" (one byte of data, then a record).
kinds() {
  python3 - "$work/$1/setup.disks" "$2" "$3" <<'EOF'
import os, sys
root, mode, limit = sys.argv[1], sys.argv[2], int(sys.argv[3])
disks = sorted(os.listdir(root), key=lambda d: int(d[4:]))
vols = []
for d in disks:
    names = [n for n in os.listdir(os.path.join(root, d)) if n.upper().endswith("." + mode)]
    vols.append(open(os.path.join(root, d, names[0]), "rb").read())
sigs = (b"PK\x03\x04", b"PK\x01\x02", b"PK\x05\x06")
for prev, nxt in zip(vols, vols[1:]):
    assert len(prev) <= limit and len(nxt) <= limit
    if prev.endswith(b"PK\x03\x04"):
        print("header")
    elif nxt[:4] in sigs and limit - len(prev) < 4:
        print("signature")
    elif nxt[:4] in sigs:
        print("record")
    elif nxt[1:5] in sigs:
        print("overlap")
    elif len(prev) == limit:
        print("data")
    else:
        print("other")
EOF
}

# extract SET LIMIT MODE: builds, checks the volumes and the joined set, runs.
declare -A seen
extract() {
  local set=$1 limit=$2 mode=$3 source=$4
  shift 4
  rm -rf "$set" && mkdir "$set"
  "$ARKIVO_BIN/arkivo-sfx-build" --span "$limit" "$@" "$source" -o "$set/setup.exe" > "$set.labels" ||
    { fail "$set: build"; return; }
  local disks
  disks=$(ls -d "$set/setup.disks"/disk* | wc -l)
  # One label a disk, then the summary.
  [ "$(grep -c '^disk [0-9]*: label "PKBACK# [0-9]*"$' "$set.labels")" = "$disks" ] &&
    [ "$(wc -l < "$set.labels")" = $((disks + 1)) ] &&
    tail -n 1 "$set.labels" | grep -q "^$set/setup.disks: [0-9]* members, .* bytes out on $disks disks (" ||
    fail "$set: labels and summary printed: $(cat "$set.labels")"
  grep -q "PKBACK# $(printf %03d "$disks")" "$set/setup.disks/disk$disks/.windows-label" ||
    fail "$set: label of the last disk"
  local k
  for k in $(kinds "$set" "$mode" "$limit"); do seen[$k]=1; done
  local d
  for d in $(ls -d "$set/setup.disks"/disk* | sort -V); do
    if [ "$mode" = ZIP ]; then cat "$d/setup.ZIP"; else cat "$d"/setup.[eE][xX][eE]; fi
  done > "$set.joined.zip"
  unzip -t "$set.joined.zip" 2>&1 | grep -q "No errors detected" || fail "$set: unzip -t of the joined set"
  run "$set" "$set"
  [ "$status" = 0 ] || fail "$set: exit status $status: $(cat "$set.out")"
  diff -r "$source" "c/$set" > /dev/null || fail "$set: extracted tree differs"
  # The walk ends at the central directory: the disks after the one it
  # starts on are never asked for.
  local n last
  last=$(python3 -c "import sys; d=open(sys.argv[1],'rb').read(); print(d[d.rfind(b'PK\x05\x06')+6] + 1)" "$set.joined.zip")
  for n in $(seq 2 "$last"); do
    grep -qF "insert${tab}A:${tab}disk$n" "$set.out" &&
      grep -qF "box${tab}main${tab}Arkivo Self-Extractor${tab}Please insert disk $n in drive A:.${tab}OKCANCEL${tab}none${tab}ok" "$set.out" ||
      fail "$set: prompt for disk $n: $(cat "$set.out")"
  done
  [ "$(grep -c '^box' "$set.out")" = "$last" ] || fail "$set: boxes: $(cat "$set.out")"
}

# Volume sizes that give each kind of volume end, found by building only.
(cd sample && zip -qr ../sample.zip .) || fail "zip the sample"
declare -A first
mkdir -p probe
for limit in $(seq 400 1 700); do
  rm -rf probe/setup.disks
  "$ARKIVO_BIN/arkivo-sfx-build" --span "$limit" --span-zip sample.zip -o probe/setup.exe > /dev/null ||
    { fail "build $limit"; break; }
  for k in $(kinds probe ZIP "$limit"); do [ -n "${first[$k]:-}" ] || first[$k]=$limit; done
  [ "${#first[@]}" -ge 5 ] && [ -n "${first[overlap]:-}" ] && [ -n "${first[signature]:-}" ] && break
done
echo "volume sizes: $(for k in "${!first[@]}"; do printf '%s=%s ' "$k" "${first[$k]}"; done)"
for kind in signature header record data overlap; do
  [ -n "${first[$kind]:-}" ] || fail "no .ZIP set with a volume end of the kind $kind"
done
[ -z "${first[other]:-}" ] || fail "a volume ends short for no reason (size ${first[other]:-})"
for limit in $(printf '%s\n' "${first[@]}" 1000 | sort -un); do
  extract "zip$limit" "$limit" ZIP sample --span-zip
done

# .EXE volumes: disk 1 is the self-extractor with the start of the archive.
rm -rf probe && mkdir probe && "$ARKIVO_BIN/arkivo-sfx-build" --span 100000000 --span-zip big -o probe/setup.exe > /dev/null ||
  fail "build probe"
exe=$(stat -c %s probe/setup.disks/disk1/setup.exe)
for extra in 300 1000 20001 30000; do extract "exe$extra" $((exe + extra)) EXE big; done
[ "$(ls -d exe300/setup.disks/disk* | wc -l)" -ge 3 ] || fail "an .EXE set of three disks or more"

small=$(printf '%s\n' "${first[@]}" | sort -n | head -n 1)

# The wrong disk first: the prompt comes again for the right one.
set=zip$small
disks=$(ls -d $set/setup.disks/disk* | wc -l)
inserts=(--insert "$work/$set/setup.disks/disk3")
for n in $(seq 2 "$disks"); do inserts+=(--insert "$work/$set/setup.disks/disk$n"); done
"$ARKIVO_BIN/arkivo-sfx-host" --drive "C=$work/c" --drive "A=$work/$set/setup.disks/disk1" "${inserts[@]}" \
  --folder 'C:\wrong' 'A:\setup.exe' > wrong.out
[ "$(grep -c 'Please insert disk 2 in drive A:' wrong.out)" = 2 ] || fail "wrong disk: $(cat wrong.out)"
diff -r sample c/wrong > /dev/null || fail "wrong disk: extracted tree differs"

# Cancel at the first disk prompt, Abort at a missing label: exit 1, files
# before the cut intact, the cut member not left behind.
run zip$small cancel --answer cancel
[ "$status" = 1 ] && [ "$(tail -n 1 cancel.out)" = "exit${tab}1" ] || fail "cancel: $(cat cancel.out)"
check_partial() {
  local name=$1 f
  for f in $(cd "c/$name" && find . -type f); do
    cmp -s "sample/$f" "c/$name/$f" || fail "$name: $f left half-written"
  done
}
check_partial cancel
rm -rf c/abort
mkdir -p nolabel && cp zip$small/setup.disks/disk2/setup.ZIP nolabel/
"$ARKIVO_BIN/arkivo-sfx-host" --drive "C=$work/c" --drive "A=$work/zip$small/setup.disks/disk1" \
  --insert "$work/nolabel" --answer ok --answer abort --folder 'C:\abort' 'A:\setup.exe' > abort.out
status=$?
[ "$status" = 1 ] || fail "abort: exit status $status"
grep -qF "Insert disk number 2.${tab}ABORTRETRYIGNORE${tab}question${tab}abort" abort.out ||
  fail "abort: $(cat abort.out)"
check_partial abort
# Ignore takes the disk without a label as disk 2 (the user leaves it in).
inserts=(--insert "$work/nolabel" --insert "$work/nolabel")
for n in $(seq 3 "$disks"); do inserts+=(--insert "$work/zip$small/setup.disks/disk$n"); done
"$ARKIVO_BIN/arkivo-sfx-host" --drive "C=$work/c" --drive "A=$work/zip$small/setup.disks/disk1" \
  "${inserts[@]}" --answer ok --answer ignore --answer retry --folder 'C:\ignore' 'A:\setup.exe' > ignore.out
status=$?
[ "$status" = 0 ] && diff -r sample c/ignore > /dev/null || fail "Ignore: $(cat ignore.out)"

# The last disk cut short inside member data, its end record kept: the run
# reads past the end of the set. That is a read error on the last disk
# (code 2), never a prompt for a disk after it; the files before the cut
# stay whole, the cut one is a prefix.
(cd big && zip -qr0 ../big0.zip .) || fail "zip -0 big"
for mode in ZIP EXE; do
  set=short$mode
  rm -rf "$set" && mkdir "$set"
  if [ "$mode" = ZIP ]; then opts=(--span 30000 --span-zip); else opts=(--span $((exe + 30000))); fi
  "$ARKIVO_BIN/arkivo-sfx-build" "${opts[@]}" big0.zip -o "$set/setup.exe" > /dev/null || { fail "$set: build"; continue; }
  disks=$(ls -d "$set/setup.disks"/disk* | wc -l)
  [ "$disks" -ge 2 ] || fail "$set: $disks disk(s)"
  python3 - "$set/setup.disks/disk$disks/setup.$mode" <<'EOF2' || fail "$set: cut the last volume"
import sys
data = open(sys.argv[1], "rb").read()
assert data[:2] != b"PK"
open(sys.argv[1], "wb").write(data[:100] + data[data.rfind(b"PK\x05\x06"):])
EOF2
  run "$set" "$set"
  [ "$status" = 2 ] || fail "$set: exit status $status"
  grep "^box" "$set.out" | tail -n 1 | grep -qF "Possible cause: bad disk or file transfer error. <2>${tab}OK${tab}error" ||
    fail "$set: last box: $(cat "$set.out")"
  ! grep -qF "Please insert disk $((disks + 1))" "$set.out" || fail "$set: asks for a disk past the set"
  for f in $(cd "c/$set" && find . -type f); do
    cmp -s -n "$(stat -c %s "c/$set/$f")" "big/$f" "c/$set/$f" || fail "$set: $f is not a prefix"
  done
done

# Run Arkivo on a set of .ZIP volumes opens the .zip of the set.
"$ARKIVO_BIN/arkivo-sfx-host" --drive "A=$work/zip$small/setup.disks/disk1" --archiver '"C:\Program Files\Arc\arc.exe" "%1"' \
  --press run-archiver 'A:\setup.exe' > launch.out
grep -qxF "launch${tab}\"C:\\Program Files\\Arc\\arc.exe\" \"A:\\setup.zip\"" launch.out ||
  fail "Run Arkivo: $(cat launch.out)"

[ "$failures" = 0 ] && echo "host spanned: all passed"
exit $((failures > 0))
