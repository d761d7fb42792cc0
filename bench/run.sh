#!/usr/bin/env bash
# Runs the benchmarks against the usual tools, side by side. Not pass/fail.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/bin/arkivo-inflate-bench ]; then
  echo "== inflate: our decoder, zlib, libdeflate"
  build/bin/arkivo-inflate-bench
fi
echo "== extraction: a self-extractor on Linux against the usual unzip tools"
python3 bench/extract_bench.py --bin build/bin
echo "== the stub under Wine against 7za.exe (7zip-bin, win/ia32), same ZIPs, same rounds"
python3 bench/wine_bench.py --bin build/bin
if [ -x build/bin/arkivo-sfx-build ]; then
  bash bench/builder_bench.sh
fi
