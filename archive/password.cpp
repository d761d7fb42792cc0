// The password check of an encrypted member: its 12-byte encryption header
// decrypted with the stored password, the last byte compared.
#include "archive/decrypt.h"
#include "archive/state.h"

#define ENCRYPTION_HEADER_SIZE 12

bool CheckPassword() {
  if (!stored_password) return false;
  // A member too short to hold its encryption header is cut short just the
  // same; reading on would take bytes of the next record.
  uint8_t header[ENCRYPTION_HEADER_SIZE];
  if (compressed_remaining < ENCRYPTION_HEADER_SIZE ||
      _lread(archive_file, header, ENCRYPTION_HEADER_SIZE) != ENCRYPTION_HEADER_SIZE)
    ReportReadError(14);
  compressed_remaining -= ENCRYPTION_HEADER_SIZE;
  InitKeys(stored_password);
  DecryptBytes(header, ENCRYPTION_HEADER_SIZE);
  // The high byte of the time, or of the CRC, both little-endian.
  uint8_t check = local_header[descriptor_flag ? LH_TIME + 1 : LH_CRC + 3];
  return header[ENCRYPTION_HEADER_SIZE - 1] == check;
}
