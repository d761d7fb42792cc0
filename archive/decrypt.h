// Traditional ZIP decryption and the password check.
#pragma once
#include "platform/platform.h"

void InitKeys(const char* password);
void UpdateKeys(uint8_t b);
uint8_t DecryptByte();
// Decrypts `count` bytes in place, in order, advancing the keys.
void DecryptBytes(uint8_t* bytes, UINT count);
bool CheckPassword();
