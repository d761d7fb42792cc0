// The message table: inflated once at start-up from the stub's data,
// converted from the OEM to the ANSI code page and looked up by number; and
// the password template, inflated each time the password dialog is shown.
#include "startup/messages.h"

#include "archive/crc.h"
#include "archive/state.h"
#include "inflate/inflate.h"
#include "startup/image.h"

#define GUARD_POSITION (MESSAGE_TABLE_SIZE - 2)

uint8_t* message_table;
// The stored form the table came from; its offset table serves the look-ups.
static const MessageStore* message_store;

static uint32_t StoredLong(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static uint32_t CrcOfLong(uint32_t r, uint32_t value) {
  for (int i = 0; i < 4; i++) r = CrcStep(r, (uint8_t)(value >> (8 * i)));
  return r;
}

// The streams inflate to what the generator checked only if the stored form
// is exactly what it wrote; the decoder itself does not bound its output.
static bool StoreIsIntact(const MessageStore* store) {
  if (store->password_stream_offset + store->password_stream_length != store->length ||
      MESSAGE_STREAM_OFFSET + store->message_stream_length > store->password_stream_offset)
    return false;
  uint32_t r = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < store->length; i++) r = CrcStep(r, store->bytes[i]);
  r = CrcOfLong(r, store->length);
  r = CrcOfLong(r, store->message_stream_length);
  r = CrcOfLong(r, store->password_stream_offset);
  r = CrcOfLong(r, store->password_stream_length);
  return ~r == store->crc;
}

// Memory mode of the extraction state: from stored bytes into `output`.
static void InflateInMemory(const uint8_t* input, uint32_t length, uint8_t* output) {
  // No member is being read now; when the stored bytes run out the byte
  // source must report the end, not read on in the archive.
  compressed_remaining = 0;
  input_cursor = input;
  input_count = (int32_t)length;
  output_cursor = output;
  output_count = 0;
  memory_mode = true;
  InflateStream();
  memory_mode = false;
  input_cursor = nullptr;
  input_count = 0;
  output_cursor = nullptr;
  output_count = 0;
}

void DecodeMessageTableFrom(const MessageStore* store) {
  if (!StoreIsIntact(store)) HeaderCorrupt();
  uint8_t* work = static_cast<uint8_t*>(LocalAlloc(LPTR, MESSAGE_TABLE_SIZE));
  if (!work) HeaderCorrupt();
  work[GUARD_POSITION] = 0xDE;
  work[GUARD_POSITION + 1] = 0xAD;
  InflateInMemory(store->bytes + MESSAGE_STREAM_OFFSET, store->message_stream_length, work);
  if (work[GUARD_POSITION] != 0xDE || work[GUARD_POSITION + 1] != 0xAD) {
    LocalFree(work);
    HeaderCorrupt();
  }
  // The texts only: the template's 16-bit characters stay as they are.
  uint32_t texts_length = StoredLong(store->bytes + 4 * MESSAGE_COUNT);
  OemToCharBuffA(reinterpret_cast<LPCSTR>(work), reinterpret_cast<LPSTR>(work), texts_length);
  HGLOBAL block = GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, MESSAGE_TABLE_SIZE);
  uint8_t* table = block ? static_cast<uint8_t*>(GlobalLock(block)) : nullptr;
  if (!table) {
    if (block) GlobalFree(block);
    LocalFree(work);
    HeaderCorrupt();
  }
  CopyMemoryBytes(table, work, MESSAGE_TABLE_SIZE);
  LocalFree(work);
  message_table = table;
  message_store = store;
}

void DecodeMessageTable() { DecodeMessageTableFrom(&embedded_messages); }

uint32_t MessageOffset(int number) { return StoredLong(message_store->bytes + 4 * number); }

const char* MessageText(int number) {
  // No table yet, or no more: every text is empty rather than a stray read.
  if (!message_table) return "";
  return reinterpret_cast<const char*>(message_table + MessageOffset(number));
}

void InflatePasswordTemplateFrom(const MessageStore* store, uint8_t* work) {
  if (!StoreIsIntact(store)) HeaderCorrupt();
  InflateInMemory(store->bytes + store->password_stream_offset, store->password_stream_length,
                  work);
}

void InflatePasswordTemplate(uint8_t* work) {
  InflatePasswordTemplateFrom(&embedded_messages, work);
}
