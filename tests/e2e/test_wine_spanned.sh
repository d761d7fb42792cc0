#!/usr/bin/env bash
# The real stub under Wine reading a spanned set of .ZIP volumes from drive
# A:, with the disks changed at its prompts. Wine reads a drive's label once,
# when the drive is registered, so the set has no labels: every prompt is
# message 4 and Ignore takes the disk in the drive. The driver changes the
# disk by copying the disk's files onto the drive (the host runner maps the
# drive to the disk's folder); the transcripts must be equal and the
# extracted tree the sample's. The labels themselves are tested on the host.
set -uo pipefail
source "$ARKIVO_SOURCE/tests/wine/lib.sh"

work=${ARKIVO_WORK:-$(mktemp -d)}/wine-spanned
rm -rf "$work" && mkdir -p "$work/sample/docs"
work=$(cd "$work" && pwd)
cd "$work" || exit 1
seq 1 2500 > sample/docs/numbers.txt
python3 -c "import random, sys; random.seed(3); sys.stdout.buffer.write(random.randbytes(6000))" > sample/noise.bin
echo "read me" > sample/readme.txt

out_dir() { printf 'Z:%s' "${work//\//\\}\\$1"; }
# The image names its folder, so that no default temporary folder differs.
mkdir set && "$ARKIVO_BIN/arkivo-sfx-build" --stub "$ARKIVO_BIN/arkivo-sfx-stub.exe" --span 3000 --span-zip \
  --folder "$(out_dir default)" sample -o set/setup.exe > /dev/null || { echo "FAIL: build"; exit 1; }
rm -f set/setup.disks/disk*/.windows-label
disks=$(ls -d set/setup.disks/disk* | wc -l)
[ "$disks" -ge 3 ] || { echo "FAIL: only $disks disks"; exit 1; }

# both SET HOST_OUT WINE_OUT: the set's setup.exe from drive A: on the host
# and under Wine, transcripts into $host and $wine. Under Wine the drive is a
# folder of its own that starts as disk 1. Start-up and the run's start ask
# for disk 1 (left in), then each disk.
both() {
  local set=$1 n count
  count=$(ls -d "$set"/setup.disks/disk* | wc -l)
  rm -rf drive && mkdir drive && cp "$set"/setup.disks/disk1/* drive/
  local options=()
  for n in 1 1 $(seq 2 "$count"); do options+=(--insert "$work/$set/setup.disks/disk$n" --answer ignore); done
  host=$("$ARKIVO_BIN/arkivo-sfx-host" --drive "A=$work/$set/setup.disks/disk1" "${options[@]}" \
    --folder "$(out_dir "$2")" 'A:\setup.exe' 2>&1)
  wine=$(run_driver --drive "A=$work/drive" "${options[@]}" --folder "$(out_dir "$3")" 'A:\setup.exe')
}

both set host wine
check "spanned set: as on the host" "$host" "$wine"
check "spanned set: the host's tree" "" "$(diff -r sample host 2>&1)"
check "spanned set: Wine's tree" "" "$(diff -r sample wine 2>&1)"
asked=$(grep -c "Insert disk number" <<<"$wine")
[ "$asked" -ge 4 ] || check "spanned set: disks asked for" "4 or more" "$asked"

# The last disk cut short inside member data, its end record kept: a read
# error on that disk (code 2) and no prompt for a disk after it, as on the host.
mkdir -p one && python3 -c "import random, sys; random.seed(4); sys.stdout.buffer.write(random.randbytes(7000))" > one/noise.bin
mkdir cut && "$ARKIVO_BIN/arkivo-sfx-build" --stub "$ARKIVO_BIN/arkivo-sfx-stub.exe" --span 3000 --span-zip \
  --folder "$(out_dir cut-default)" one -o cut/setup.exe > /dev/null || { echo "FAIL: build the cut set"; exit 1; }
rm -f cut/setup.disks/disk*/.windows-label
tab=$'\t'
disks=$(ls -d cut/setup.disks/disk* | wc -l)
python3 - "cut/setup.disks/disk$disks/setup.ZIP" <<'EOF2' || echo "FAIL: cut the last volume"
import sys
data = open(sys.argv[1], "rb").read()
open(sys.argv[1], "wb").write(data[:100] + data[data.rfind(b"PK\x05\x06"):])
EOF2
both cut cut-host cut-wine
check "last disk cut short: as on the host" "$host" "$wine"
last_box=$(grep "^box" <<<"$wine" | tail -n 1)
check "last disk cut short: the error" "bad disk or file transfer error. <2>${tab}OK${tab}error${tab}ok" "${last_box##*Possible cause: }"
check "last disk cut short: the exit" "exit${tab}2" "$(tail -n 1 <<<"$wine")"
# Disk 1 at start-up and at the run's start, then each further disk once.
check "last disk cut short: disks asked for" "$((disks + 1))" "$(grep -c "Insert disk number" <<<"$wine")"
finish
