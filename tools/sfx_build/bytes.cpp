// Little-endian fields, the CRC and the one way out of a failed build.
#include <zlib.h>

#include "tools/sfx_build/builder.h"

void Fail(const std::string& message) { throw BuildFailure{message}; }

// Reads past the end give 0: every caller checks its bounds first, and a
// stray read must not run off the buffer.
uint16_t Word(const Bytes& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return (uint16_t)(b[at] | (b[at + 1] << 8));
}

uint32_t Long(const Bytes& b, size_t at) {
  if (at + 4 > b.size()) return 0;
  return (uint32_t)Word(b, at) | ((uint32_t)Word(b, at + 2) << 16);
}

void PutWord(Bytes& b, size_t at, uint16_t value) {
  b.at(at) = (uint8_t)value;
  b.at(at + 1) = (uint8_t)(value >> 8);
}

void PutLong(Bytes& b, size_t at, uint32_t value) {
  PutWord(b, at, (uint16_t)value);
  PutWord(b, at + 2, (uint16_t)(value >> 16));
}

void AppendWord(Bytes& b, uint16_t value) {
  b.push_back((uint8_t)value);
  b.push_back((uint8_t)(value >> 8));
}

void AppendLong(Bytes& b, uint32_t value) {
  AppendWord(b, (uint16_t)value);
  AppendWord(b, (uint16_t)(value >> 16));
}

uint32_t Crc32(const uint8_t* data, size_t length) { return Crc32Update(0, data, length); }

uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t second_length) {
  // Pieces are a few megabytes: z_off_t, 32 bits on Windows, holds them.
  if (second_length > 0x7FFFFFFFu) Fail("piece too large to combine its CRC");
  return (uint32_t)crc32_combine(first, second, (z_off_t)second_length);
}

uint32_t Crc32Update(uint32_t start, const uint8_t* data, size_t length) {
  uLong crc = start;
  while (length > 0) {
    uInt n = length > 0x40000000u ? 0x40000000u : (uInt)length;
    crc = crc32(crc, data, n);
    data += n;
    length -= n;
  }
  return (uint32_t)crc;
}
