#!/usr/bin/env bash
# The main job: build everything, make a self-extractor from a sample tree,
# run it under Wine into a fresh folder, and check what it unpacked.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null

demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo"
python3 tools/make_sample.py "$demo/sample"

image=$demo/arkivo-demo.exe
build/bin/arkivo-sfx-build "$demo/sample" -o "$image" \
  --info "Arkivo Self-Extractor demo: a sample tree with nested folders."
echo "built $image ($(stat -c %s "$image") bytes)"

out=$demo/unpacked
# Under Wine the root of the host is drive Z:.
folder="Z:${out//\//\\}"
echo "running it under Wine into $out"
bash tests/wine/run-driver.sh --folder "$folder" "$image" | tee "$demo/transcript.txt"

if diff -r "$demo/sample" "$out" >/dev/null; then
  echo "unpacked tree equals the sample: $(find "$out" | wc -l) entries"
else
  echo "unpacked tree differs from the sample:"
  diff -r "$demo/sample" "$out" || true
  exit 1
fi
echo
echo "The self-extractor is $image"
