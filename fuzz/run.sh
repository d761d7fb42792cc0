#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build/fuzz and runs each for the given
# number of seconds (default 60):
# - inflate_fuzz: the decoder; two thirds with the host's 64-bit bit buffer,
#   one third with the stub's 32-bit one;
# - run_fuzz: whole runs of an image (an option byte and an archive after a
#   builder-made stub and header); half as built, half in the stub's
#   configuration (32-bit, -m32: narrow bit buffer, table CRC);
# - builder_fuzz: ZIP bytes through the builder's reading, normalisation and
#   refusal, and what it takes run by the stub's code.
# Seeds come from real writers (Info-ZIP plain, -0, streamed, -e; 7z; bsdtar;
# Python's zipfile; the builder's folder input, its encrypted output and a
# spanned set's volumes joined), made once. Needs the regular
# build (build/bin, build/generated). Exits non-zero on a crash, a hang, a
# leak, a sanitizer report or a build failure. FUZZ_TARGETS limits the set.
set -euo pipefail
seconds="${1:-60}"
targets="${FUZZ_TARGETS:-inflate run builder}"
cd "$(dirname "$0")/.."
root=$(pwd)
out=build/fuzz
mkdir -p "$out/artifacts"

core=(startup/*.cpp archive/*.cpp inflate/*.cpp ui/*.cpp dest/*.cpp platform/host/*.cpp
      build/generated/message_data.cpp)
builder=($(ls tools/sfx_build/*.cpp | grep -v /main.cpp))
build() {  # name, extra flags and sources
  clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I. "${@:2}" -lz -o "$out/$1"
}
need() {
  [ -f "$1" ] || { echo "missing $1: build the project first (cmake --build build)"; exit 1; }
}

run() {  # binary, seconds, corpus, max_len, folders of inputs that must keep passing
  [ "$2" -gt 0 ] || return 0
  "$out/$1" -max_total_time="$2" -max_len="$4" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$1-" "$3" "${@:5}"
}

# ---- the decoder ------------------------------------------------------------
if [[ " $targets " == *" inflate "* ]]; then
  inflate_sources=(
    fuzz/inflate_fuzz.cpp
    inflate/inflate.cpp inflate/huffman.cpp
    archive/streams.cpp archive/state.cpp archive/crc.cpp archive/decrypt.cpp
    startup/fatal.cpp startup/text.cpp startup/parameters.cpp
    platform/host/*.cpp
  )
  build inflate_fuzz "${inflate_sources[@]}"
  build inflate_fuzz_narrow -DARKIVO_NARROW_BIT_BUFFER -DARKIVO_TABLE_CRC "${inflate_sources[@]}"
  mkdir -p "$out/corpus"
  # Seeds: streams of every block type from zlib, made once.
  if [ -z "$(ls -A "$out/corpus")" ]; then
    python3 - "$out/corpus" <<'PY'
import os, sys, zlib, random
folder = sys.argv[1]
random.seed(1)
texts = [b"", b"a", b"hello hello hello " * 40, bytes(range(256)) * 4,
         bytes(random.getrandbits(8) for _ in range(3000)),
         b"".join(random.choice([b"the ", b"deflate ", b"window\n", b"xx"]) for _ in range(900))]
n = 0
for t in texts:
    for level in (0, 1, 6, 9):
        for strategy in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FIXED, zlib.Z_RLE, zlib.Z_HUFFMAN_ONLY):
            c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
            data = c.compress(t) + c.flush(zlib.Z_SYNC_FLUSH) + c.compress(t[:50]) + c.flush()
            open(os.path.join(folder, "seed%03d" % n), "wb").write(data)
            n += 1
PY
  fi
  narrow=$((seconds / 3))
  # fuzz/regressions holds inputs that once found a fault; they run every time.
  run inflate_fuzz $((seconds - narrow)) "$out/corpus" 8192 fuzz/regressions
  run inflate_fuzz_narrow "$narrow" "$out/corpus" 8192 fuzz/regressions
fi

# ---- seeds for the archive targets -----------------------------------------
need build/generated/message_data.cpp
need build/bin/arkivo-sfx-build
need build/bin/arkivo-sfx-stub.exe
seeds=$out/seeds
if [ ! -f "$seeds/done" ]; then
  rm -rf "$seeds" && mkdir -p "$seeds/tree/docs/deep" "$seeds/tree/empty" "$seeds/zips"
  seq 1 700 >"$seeds/tree/docs/numbers.txt"
  head -c 600 /dev/urandom >"$seeds/tree/docs/deep/noise.bin"
  echo hello >"$seeds/tree/a.txt"
  : >"$seeds/tree/docs/zero.txt"
  (
    cd "$seeds/tree"
    z=../zips
    zip -qr $z/plain.zip .
    zip -qr0 $z/stored.zip .
    zip -qr -e -P secret $z/encrypted.zip .
    cat docs/numbers.txt | zip -q $z/streamed.zip -
    7z a -tzip -bso0 -bsp0 $z/7z.zip . >/dev/null
    7z a -tzip -mx0 -bso0 -bsp0 $z/7z-stored.zip . >/dev/null
    bsdtar --format zip -cf $z/bsdtar.zip .
    python3 - $z <<'PY'
import sys, zipfile
folder = sys.argv[1]
for name, method in (("python-deflated", zipfile.ZIP_DEFLATED), ("python-stored", zipfile.ZIP_STORED)):
    with zipfile.ZipFile(f"{folder}/{name}.zip", "w", method) as z:
        z.write("a.txt")
        z.write("docs/numbers.txt")
        z.writestr("docs/", b"")
        with z.open("streamed.txt", "w") as f:  # written with a data descriptor
            f.write(b"streamed " * 50)
PY
  )
  "$root/build/bin/arkivo-sfx-build" "$seeds/tree" -o "$seeds/folder.exe" --folder 'C:\out'
  # The builder's encrypted output, with the password the run target types.
  echo secret >"$seeds/password"
  "$root/build/bin/arkivo-sfx-build" "$seeds/tree" -o "$seeds/built-encrypted.exe" --folder 'C:\out' \
    --password-file "$seeds/password" 2>/dev/null
  # A spanned set of .ZIP volumes, joined in disk order.
  mkdir -p "$seeds/span"
  "$root/build/bin/arkivo-sfx-build" --span 700 --span-zip "$seeds/tree" -o "$seeds/span/setup.exe" \
    --folder 'C:\out' >/dev/null
  for d in $(ls -d "$seeds/span/setup.disks"/disk* | sort -V); do
    for v in "$d"/*; do case "${v^^}" in *.ZIP) cat "$v" ;; esac; done
  done >"$seeds/zips/built-spanned.zip"
  # The builder's archive of the folder, and every ZIP as the builder lays it
  # out: the run target's seeds (an option byte, then the archive).
  mkdir -p "$out/run_corpus" "$out/builder_corpus"
  python3 - "$seeds" "$out" "$root/build/bin/arkivo-sfx-build" <<'PY'
import glob, os, struct, subprocess, sys
seeds, out, builder = sys.argv[1:4]
def archive_of(image_path):
    image = open(image_path, "rb").read()
    at = image.find(b"QVX\x01sfx\x02")
    first = struct.unpack_from("<I", image, at + 12)[0]
    return image[first:]
open(f"{out}/builder_corpus/folder.zip", "wb").write(archive_of(f"{seeds}/folder.exe"))
open(f"{out}/run_corpus/folder", "wb").write(b"\0" + archive_of(f"{seeds}/folder.exe"))
encrypted = archive_of(f"{seeds}/built-encrypted.exe")
open(f"{out}/builder_corpus/built-encrypted.zip", "wb").write(encrypted)
for options in (0, 8):
    open(f"{out}/run_corpus/built-encrypted-{options}", "wb").write(bytes([options]) + encrypted)
for zip_path in sorted(glob.glob(f"{seeds}/zips/*.zip")):
    name = os.path.basename(zip_path)[:-4]
    data = open(zip_path, "rb").read()
    open(f"{out}/builder_corpus/{name}.zip", "wb").write(data)
    open(f"{out}/run_corpus/{name}-raw", "wb").write(b"\2" + data)
    image = f"{seeds}/{name}.exe"
    if subprocess.run([builder, zip_path, "-o", image, "--folder", "C:\\out"],
                      capture_output=True).returncode == 0:
        for options in (0, 1, 4, 8):
            open(f"{out}/run_corpus/{name}-{options}", "wb").write(bytes([options]) + archive_of(image))
PY
  # The base image of the run target: the builder's stub and header.
  "$root/build/bin/arkivo-sfx-build" "$seeds/zips/plain.zip" -o "$seeds/base.exe" --folder 'C:\out'
  touch "$seeds/done"
fi

base=-DARKIVO_FUZZ_BASE="\"$root/$seeds/base.exe\""
if [[ " $targets " == *" run "* ]]; then
  build run_fuzz "$base" fuzz/run_fuzz.cpp "${core[@]}"
  build run_fuzz_32 -m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 "$base" fuzz/run_fuzz.cpp "${core[@]}"
  # Every finding so far, once each, before new inputs.
  for binary in run_fuzz run_fuzz_32; do "$out/$binary" fuzz/regressions/run-*; done
  half=$((seconds / 2))
  run run_fuzz $((seconds - half)) "$out/run_corpus" 65536
  run run_fuzz_32 "$half" "$out/run_corpus" 65536
fi
if [[ " $targets " == *" builder "* ]]; then
  build builder_fuzz -DARKIVO_EMBEDDED_STUB="\"$root/build/bin/arkivo-sfx-stub.exe\"" \
    fuzz/builder_fuzz.cpp "${builder[@]}" "${core[@]}" -ldeflate
  # Every finding so far, once each, before new inputs.
  "$out/builder_fuzz" fuzz/regressions/builder-*
  run builder_fuzz "$seconds" "$out/builder_corpus" 65536
fi
