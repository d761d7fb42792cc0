// CRC-32 of the ZIP format (reflected polynomial 0xEDB88320).
#pragma once
#include "platform/platform.h"

extern uint32_t crc_table[256];
extern uint32_t running_crc;

void BuildCrcTable();
void UpdateCrc(const uint8_t* buffer, uint32_t length);
// The one-byte step on any register.
static inline uint32_t CrcStep(uint32_t r, uint8_t b) {
  return crc_table[(r ^ b) & 0xFF] ^ (r >> 8);
}
