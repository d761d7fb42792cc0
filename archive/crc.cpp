// CRC-32: tables built at run time. Member data goes eight bytes a step
// through seven further tables (slicing), the same register as byte by byte.
#include "archive/crc.h"

uint32_t crc_table[256];
uint32_t running_crc;
// crc_slices[k][n]: the register after byte n followed by k + 1 zero bytes.
static uint32_t crc_slices[7][256];

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t r = n;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    crc_table[n] = r;
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t r = crc_table[n];
    for (int k = 0; k < 7; k++) {
      r = crc_table[r & 0xFF] ^ (r >> 8);
      crc_slices[k][n] = r;
    }
  }
}

static inline uint32_t LoadLittle32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

void UpdateCrc(const uint8_t* buffer, uint32_t length) {
  uint32_t r = running_crc;
  while (length >= 8) {
    uint32_t low = r ^ LoadLittle32(buffer);
    uint32_t high = LoadLittle32(buffer + 4);
    r = crc_slices[6][low & 0xFF] ^ crc_slices[5][(low >> 8) & 0xFF] ^
        crc_slices[4][(low >> 16) & 0xFF] ^ crc_slices[3][low >> 24] ^
        crc_slices[2][high & 0xFF] ^ crc_slices[1][(high >> 8) & 0xFF] ^
        crc_slices[0][(high >> 16) & 0xFF] ^ crc_table[high >> 24];
    buffer += 8;
    length -= 8;
  }
  while (length--) r = crc_table[(r ^ *buffer++) & 0xFF] ^ (r >> 8);
  running_crc = r;
}
