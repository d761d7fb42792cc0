#!/usr/bin/env bash
# Runs the benchmarks against the usual tools, side by side. Not pass/fail.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/bin/arkivo-inflate-bench ]; then
  echo "== inflate: our decoder, zlib, libdeflate"
  build/bin/arkivo-inflate-bench
fi
echo "== inflate, 32-bit build (the stub's word size and registers)"
bash bench/inflate_bench32.sh
echo "== extraction: a self-extractor on Linux against the usual unzip tools"
python3 bench/extract_bench.py --bin build/bin
echo "== the stub under Wine against 7za.exe (7zip-bin, win/ia32), same ZIPs, same rounds"
python3 bench/wine_bench.py --bin build/bin
echo "== the same with one core kept busy (no waits for a sleeping core to wake)"
python3 bench/wine_bench.py --bin build/bin --busy-core
if [ -x build/bin/arkivo-sfx-build ]; then
  bash bench/builder_bench.sh
fi
