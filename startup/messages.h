// The embedded message table and the dialog templates.
#pragma once
#include "platform/platform.h"

#define MESSAGE_COUNT 52
#define MESSAGE_TABLE_SIZE 5619
#define MESSAGE_TABLE_LIMIT 5617
#define MAIN_TEMPLATE_SIZE 642
#define MAIN_TEMPLATE_COPY_SIZE 1024
#define PASSWORD_TEMPLATE_SIZE 406
#define PASSWORD_WORK_SIZE 600
// The message stream follows the offset table and the zero word.
#define MESSAGE_STREAM_OFFSET ((MESSAGE_COUNT + 1) * 4 + 4)

// A stored form as tools/msggen writes it into the stub's data, `length`
// contiguous bytes: the offset table (MESSAGE_COUNT + 1 little-endian entries,
// the last one the main template's offset), a zero word, the message stream,
// zero fill to a multiple of 4, the password stream. `crc` is the CRC-32 of
// those bytes followed by the four lengths (little-endian): a damaged stub is
// refused before anything is inflated, so that no stream can write past the
// block it is inflated into.
struct MessageStore {
  const uint8_t* bytes;
  uint32_t length;
  uint32_t message_stream_length;
  uint32_t password_stream_offset;
  uint32_t password_stream_length;
  uint32_t crc;
};

extern const MessageStore embedded_messages;  // generated
extern uint8_t* message_table;                // MESSAGE_TABLE_SIZE bytes once decoded

// Needs the CRC table and the decoding buffers.
void DecodeMessageTable();
void DecodeMessageTableFrom(const MessageStore* store);
const char* MessageText(int number);
// Offset table entry `number` of the decoded table (52: the main template).
uint32_t MessageOffset(int number);
// Inflates the password template into `work` (PASSWORD_WORK_SIZE zero-filled bytes).
void InflatePasswordTemplate(uint8_t* work);
void InflatePasswordTemplateFrom(const MessageStore* store, uint8_t* work);
