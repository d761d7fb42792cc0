#!/usr/bin/env bash
# The builder on a large folder against 7-Zip (smallest deflate ZIP) and
# Info-ZIP zip -9: output size, wall and CPU time, peak memory. Not pass/fail.
# usage: bench/builder_bench.sh [FOLDER] [LEVELS...]   (default /usr/include; 6 9 11 12)
# ARKIVO_BUILDER_BEFORE=PATH adds rows for another build of the builder at
# its default level, plain and spanned, to compare before and after a change.
set -euo pipefail
cd "$(dirname "$0")/.."
builder=$PWD/build/bin/arkivo-sfx-build
tree=$(realpath "${1:-/usr/include}")
source_tree=$tree
shift || true
levels=("$@")
[ ${#levels[@]} -gt 0 ] || levels=(6 9 11 12)
work=$(mktemp -d /tmp/arkivo-builder-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# A copy with symbolic links resolved: 7z would store a link as a link, the
# others follow it, and the tools must compress the same bytes.
cp -rL "$tree" "$work/tree" 2>/dev/null || true
tree=$work/tree
files=$(find "$tree" -type f | wc -l)
bytes=$(find "$tree" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
# Warm the page cache so that every tool reads from memory.
find "$tree" -type f -print0 | xargs -0 cat > /dev/null
# Bytes in files whose content an earlier file already has.
dups=$(find "$tree" -type f -print0 | xargs -0 sha256sum | sort | awk '{n[$1]++} n[$1] > 1 {print substr($0, 67)}' |
  tr '\n' '\0' | xargs -0 -r stat -c %s | awk '{s+=$1} END {print s+0}')
echo "== builder: $source_tree (copied, links resolved), $files files, $bytes bytes, $(nproc) cores"
echo "   $dups bytes ($(echo "100*$dups/$bytes" | bc -l | cut -c1-4)%) in copies of another file"
printf '%-28s %12s %8s %8s %8s %9s\n' tool "bytes out" ratio "wall s" "cpu s" "peak MB"

run() {  # name output command...  (an output folder: a spanned set, its files summed)
  local name=$1 output=$2
  shift 2
  rm -rf "$output"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@" > /dev/null 2>&1
  read -r wall user sys peak < "$work/time"
  local size
  if [ -d "$output" ]; then
    size=$(find "$output" -type f ! -name .windows-label -printf '%s\n' | awk '{s+=$1} END {print s}')
  else
    size=$(stat -c %s "$output")
  fi
  printf '%-28s %12d %7.2f%% %8.2f %8.2f %9.1f\n' "$name" "$size" \
    "$(echo "100*$size/$bytes" | bc -l)" "$wall" "$(echo "$user+$sys" | bc -l)" "$(echo "$peak/1024" | bc -l)"
}

if [ -n "${ARKIVO_BUILDER_BEFORE:-}" ]; then
  run "before: default level" "$work/out.exe" "$ARKIVO_BUILDER_BEFORE" --quiet --allow-windows-unsafe-names "$tree" -o "$work/out.exe"
fi
run "arkivo-sfx-build (default)" "$work/out.exe" "$builder" --quiet --allow-windows-unsafe-names "$tree" -o "$work/out.exe"
# A spanned set of 10 MB volumes, written from a scratch archive in bounded memory.
if [ -n "${ARKIVO_BUILDER_BEFORE:-}" ]; then
  run "before: --span 10MB" "$work/out.disks" "$ARKIVO_BUILDER_BEFORE" --quiet --allow-windows-unsafe-names \
    --span 10000000 "$tree" -o "$work/out.exe"
fi
run "arkivo-sfx-build --span 10MB" "$work/out.disks" "$builder" --quiet --allow-windows-unsafe-names --span 10000000 \
  "$tree" -o "$work/out.exe"
for level in "${levels[@]}"; do
  run "arkivo-sfx-build --level $level" "$work/out.exe" "$builder" --quiet --allow-windows-unsafe-names --level "$level" "$tree" -o "$work/out.exe"
done
(cd "$tree" && run "7z a -tzip -mx9" "$work/7z.zip" 7z a -tzip -mx9 -bd "$work/7z.zip" .)
(cd "$tree" && run "zip -r -9" "$work/zip.zip" zip -q -r -9 "$work/zip.zip" .)
echo "(the builder's output holds the stub too: $(stat -c %s build/bin/arkivo-sfx-stub.exe) bytes)"
