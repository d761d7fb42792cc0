// Temporary stand-ins for the streams, the decoder and the cipher keys until
// their own files land; zlib inflates. Deleted with the merge that brings them.
#include <zlib.h>

#include "archive/crc.h"
#include "archive/decrypt.h"
#include "archive/state.h"
#include "inflate/inflate.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

// Returns 0 once the compressed data is used up, otherwise 8 with the next byte in `cell`.
int NextInputByte(uint16_t* cell) {
  if (input_count == 0 && RefillInput() == 0) return 0;
  *cell = *input_cursor++;
  input_count--;
  return 8;
}

// Reads the smaller of what remains and IO_CHUNK; with 10 bytes left only 10 are read, and 0 left
// ends the input.
int RefillInput() {
  if (compressed_remaining == 0) {
    input_count = 0;
    return 0;
  }
  UINT want = compressed_remaining < IO_CHUNK ? compressed_remaining : IO_CHUNK;
  UINT n = _lread(archive_file, input_buffer, want);
  if (n != want) ReportReadError(2);
  compressed_remaining -= n;
  input_cursor = input_buffer;
  // Each byte is decrypted in place, then the keys advance with the decrypted byte; the order
  // follows the cipher's key update.
  if (encrypted_flag)
    for (UINT i = 0; i < n; i++) {
      input_buffer[i] ^= DecryptByte();
      UpdateKeys(input_buffer[i]);
    }
  input_count = (int32_t)n;
  return (int)n;
}

// In memory mode the bytes are dropped uncounted, with no CRC and no write.
void FlushOutput() {
  if (memory_mode) {
    output_count = 0;
    return;
  }
  bytes_written += (uint32_t)output_count;
  UpdateCrc(output_buffer, (uint32_t)output_count);
  CheckWrite(_lwrite(output_file, reinterpret_cast<LPCSTR>(output_buffer), (UINT)output_count));
  output_cursor = output_buffer;
  output_count = 0;
}

void CheckWrite(UINT result) {
  if (result == (UINT)HFILE_ERROR || result != (UINT)output_count) {
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(35), output_name);
    FatalError(message_buffer);
  }
  // A pending cancel ends the run with code 2 after each successful write.
  if (CheckForAbort()) JumpToAbortPoint(2);
}

void ReportReadError(int code) {
  char tail[16];
  FormatText(tail, sizeof tail, " <%d>", code);
  FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(36), executable_path);
  AppendText(message_buffer, tail, MESSAGE_BUFFER_SIZE);
  FatalError(message_buffer);
}

// Uses the same key schedule and constants as ZipCipher in the test fixture.
void InitKeys(const char* password) {
  key0 = 0x12345678;
  key1 = 0x23456789;
  key2 = 0x34567890;
  for (const char* p = password; *p; p++) UpdateKeys((uint8_t)*p);
}
void UpdateKeys(uint8_t b) {
  key0 = crc_table[(key0 ^ b) & 0xFF] ^ (key0 >> 8);
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  key2 = crc_table[(key2 & 0xFF) ^ (key1 >> 24)] ^ (key2 >> 8);
}
uint8_t DecryptByte() {
  uint32_t t = (key2 | 2) & 0xFFFF;
  return (uint8_t)((t * (t ^ 1)) >> 8);
}

// Returns 0 at the end of the deflate stream, 1 when input runs out or inflate fails, and 2 when
// zlib cannot start.
int InflateStream() {
  z_stream z{};
  // Negative window bits make zlib read raw deflate data, with no header or trailer.
  if (inflateInit2(&z, -15) != Z_OK) return 2;
  int result = 1;
  uint8_t out[IO_CHUNK];
  for (;;) {
    uint16_t cell;
    if (!NextInputByte(&cell)) break;
    uint8_t in = (uint8_t)cell;
    z.next_in = &in;
    z.avail_in = 1;
    int r;
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      r = inflate(&z, Z_NO_FLUSH);
      // Output goes through output_cursor and is flushed every IO_CHUNK bytes; a partial chunk is
      // left for the caller to flush.
      for (uInt i = 0; i < sizeof out - z.avail_out; i++) {
        *output_cursor++ = out[i];
        if (++output_count == IO_CHUNK) FlushOutput();
      }
    } while (r == Z_OK && z.avail_out == 0);
    if (r == Z_STREAM_END) {
      result = 0;
      break;
    }
    // With one byte fed at a time, Z_BUF_ERROR only means more input is needed.
    if (r != Z_OK && r != Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  return result;
}
