// The password check of an encrypted member: its 12-byte encryption header
// decrypted with the stored password, the last byte compared.
#include "archive/decrypt.h"
#include "archive/state.h"

#define ENCRYPTION_HEADER_SIZE 12

bool CheckPassword() {
  if (!stored_password) return false;
  // A member too short to hold its encryption header is cut short just the
  // same; reading on would take bytes of the next record.
  if (compressed_remaining < ENCRYPTION_HEADER_SIZE) ReportReadError(14);
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  if (_lread(archive_file, header, ENCRYPTION_HEADER_SIZE) != ENCRYPTION_HEADER_SIZE)
    ReportReadError(14);
  compressed_remaining -= ENCRYPTION_HEADER_SIZE;
  InitKeys(stored_password);
  uint8_t plain = 0;
  for (int i = 0; i < ENCRYPTION_HEADER_SIZE; i++) {
    plain = (uint8_t)(header[i] ^ DecryptByte());
    UpdateKeys(plain);
  }
  uint8_t check = descriptor_flag ? (uint8_t)(HeaderWord(LH_TIME) >> 8)
                                  : (uint8_t)(HeaderLong(LH_CRC) >> 24);
  return plain == check;
}
