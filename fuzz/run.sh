#!/usr/bin/env bash
# Builds the decoder fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build/fuzz and runs it for the given number
# of seconds (default 60): two thirds with the host's 64-bit bit buffer, one
# third with the stub's 32-bit one. Exits non-zero on a crash, a hang, a
# sanitizer report or a build failure.
set -euo pipefail
seconds="${1:-60}"
cd "$(dirname "$0")/.."
out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts"

sources=(
  fuzz/inflate_fuzz.cpp
  inflate/inflate.cpp inflate/huffman.cpp
  archive/streams.cpp archive/state.cpp archive/crc.cpp archive/decrypt.cpp
  startup/fatal.cpp startup/text.cpp startup/parameters.cpp
  platform/host/*.cpp
)
build() {  # name, extra flags
  clang++ -std=c++20 -g -O1 -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -I. "${@:2}" "${sources[@]}" -lz -o "$out/$1"
}
build inflate_fuzz
build inflate_fuzz_narrow -DARKIVO_NARROW_BIT_BUFFER

# Seeds: streams of every block type from zlib, made once.
if [ -z "$(ls -A "$out/corpus")" ] && command -v python3 >/dev/null; then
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

# fuzz/regressions holds inputs that once found a fault; they run every time.
run() {  # binary, seconds
  "$out/$1" -max_total_time="$2" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "$out/corpus" fuzz/regressions
}
narrow=$((seconds / 3))
run inflate_fuzz $((seconds - narrow))
if [ "$narrow" -gt 0 ]; then run inflate_fuzz_narrow "$narrow"; fi
