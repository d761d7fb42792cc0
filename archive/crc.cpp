// CRC-32: table built at run time, one lookup per byte.
#include "archive/crc.h"

uint32_t crc_table[256];
uint32_t running_crc;

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t r = n;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    crc_table[n] = r;
  }
}

void UpdateCrc(const uint8_t* buffer, uint32_t length) {
  uint32_t r = running_crc;
  for (uint32_t i = 0; i < length; i++) r = crc_table[(r ^ buffer[i]) & 0xFF] ^ (r >> 8);
  running_crc = r;
}
