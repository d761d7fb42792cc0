// Traditional ZIP decryption and the password check.
#pragma once
#include "platform/platform.h"

void InitKeys(const char* password);
void UpdateKeys(uint8_t b);
uint8_t DecryptByte();
bool CheckPassword();
