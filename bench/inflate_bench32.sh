#!/usr/bin/env bash
# The inflate benchmark built for 32-bit x86 (g++ -m32): the stub's word
# size, registers and optimisation of the decoder, against 32-bit zlib and
# libdeflate. Needs the multilib compiler and the i386 libraries; prints a
# note and succeeds without them. Not pass/fail.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/bench32
libdeflate=$(ls /usr/lib/i386-linux-gnu/libdeflate.so* 2>/dev/null | head -1 || true)
if [ -z "$libdeflate" ] || ! echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null -lz 2>/dev/null; then
  echo "(32-bit inflate benchmark skipped: no g++ -m32 with i386 zlib and libdeflate)"
  exit 0
fi
mkdir -p "$out"
# The decoder, CRC and streams as the stub compiles them (-Os, i686, not
# position-independent, no stack protector, 4-byte stack alignment); the
# rest as the host does. A position-independent build would lose a register
# to the GOT and measure code the stub never runs.
hot=(inflate/inflate.cpp inflate/huffman.cpp archive/crc.cpp archive/streams.cpp)
objects=()
for f in "${hot[@]}"; do
  o="$out/$(basename "$f" .cpp).o"
  g++ -m32 -std=c++20 -Os -fomit-frame-pointer -march=i686 -fno-pie -fno-stack-protector -mpreferred-stack-boundary=2 \
    -ffreestanding -fno-exceptions -fno-rtti -I. -c "$f" -o "$o"
  objects+=("$o")
done
rest=()
for f in bench/inflate_bench.cpp startup/*.cpp archive/*.cpp ui/*.cpp dest/*.cpp platform/host/*.cpp \
         build/generated/message_data.cpp; do
  case " ${hot[*]} " in *" $f "*) continue ;; esac
  rest+=("$f")
done
g++ -m32 -no-pie -std=c++20 -O2 -I. -Ibuild/generated "${rest[@]}" "${objects[@]}" "$libdeflate" -lz \
  -o "$out/arkivo-inflate-bench32"
"$out/arkivo-inflate-bench32" "$@"
