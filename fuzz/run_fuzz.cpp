// libFuzzer target for whole runs. An input is one option byte and the bytes
// of an archive; the image is the stub and header of a builder-made image
// (ARKIVO_FUZZ_BASE) with that archive in place of its own, the end record
// offset pointing at the input's last end record, the image CRC made to fit.
// Option bits: 1 overwrite without asking, 2 no end record probe, 4 a file
// out\a.txt exists already, 8 unattended.
#include <zlib.h>

#include <vector>

#include "whole_run.h"

static std::vector<uint8_t> base;
static size_t block_at, prefix;

static void LoadBase() {
  FILE* f = fopen(ARKIVO_FUZZ_BASE, "rb");
  if (!f) {
    fprintf(stderr, "no base image %s\n", ARKIVO_FUZZ_BASE);
    abort();
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) base.insert(base.end(), chunk, chunk + n);
  fclose(f);
  static const uint8_t marker[8] = BUILD_MARKER_BYTES;
  for (block_at = 0; block_at + 64 < base.size(); block_at++)
    if (memcmp(&base[block_at], marker, 8) == 0) break;
  BuildParameterBlock block;
  memcpy(&block, &base[block_at], sizeof block);
  prefix = block.first_header_offset;
  base.resize(prefix);
}

static void PutLong(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (base.empty()) LoadBase();
  if (size < 1) return 0;
  uint8_t options = data[0];
  std::vector<uint8_t> image(base);
  image.insert(image.end(), data + 1, data + size);
  BuildParameterBlock block;
  memcpy(&block, &image[block_at], sizeof block);
  uint32_t flags = block.flags & ~(BF_OVERWRITE | BF_UNATTENDED);
  if (options & 1) flags |= BF_OVERWRITE;
  if (options & 8) flags |= BF_UNATTENDED;
  PutLong(image, block_at + offsetof(BuildParameterBlock, flags), flags);
  uint32_t end = 0;
  if (!(options & 2))
    for (size_t i = size; i-- > 1;)
      if (i + 4 <= size && memcmp(data + i, "PK\x05\x06", 4) == 0) {
        end = (uint32_t)(prefix + i - 1);
        break;
      }
  PutLong(image, block_at + offsetof(BuildParameterBlock, end_record_offset), end);
  if (block.image_crc) {
    std::vector<uint8_t> copy(image.begin(), image.begin() + (long)prefix);
    PutLong(copy, block_at + 8, 0);
    size_t start = (flags & BF_CRC_SKIPS_HEADERS) ? (copy[0x3C] | (copy[0x3D] << 8)) + PE_HEADERS_SIZE : 0;
    PutLong(image, block_at + 8, (uint32_t)crc32(0, copy.data() + start, (uInt)(copy.size() - start)));
  }
  whole_run::Run(image.data(), image.size(), (options & 4) != 0);
  return 0;
}
