// The traditional ZIP stream cipher: three keys advanced by every plain byte.
#include "archive/decrypt.h"

#include "archive/crc.h"
#include "archive/state.h"

// crc_table must be built first, as CrcStep reads it.
void InitKeys(const char* password) {
  key0 = 0x12345678u;
  key1 = 0x23456789u;
  key2 = 0x34567890u;
  for (const char* p = password; *p; p++) UpdateKeys((uint8_t)*p);
}

void UpdateKeys(uint8_t b) {
  key0 = CrcStep(key0, b);
  // Uses the updated key0; key2 then takes this new key1's top byte.
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  key2 = CrcStep(key2, (uint8_t)(key1 >> 24));
}

uint8_t DecryptByte() {
  uint32_t t = (key2 | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

void DecryptBytes(uint8_t* bytes, UINT count) {
  for (UINT i = 0; i < count; i++) {
    uint8_t plain = (uint8_t)(bytes[i] ^ DecryptByte());
    // The plain byte, not the cipher byte, advances the keys.
    UpdateKeys(plain);
    bytes[i] = plain;
  }
}
