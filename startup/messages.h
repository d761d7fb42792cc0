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

// The stored form, written by tools/msggen into the stub's data.
extern const uint32_t message_offsets[MESSAGE_COUNT + 1];
extern const uint8_t message_stream[];
extern const uint32_t message_stream_length;
extern const uint8_t password_stream[];
extern const uint32_t password_stream_length;

extern uint8_t* message_table;  // MESSAGE_TABLE_SIZE bytes once decoded

void DecodeMessageTable();
const char* MessageText(int number);
// Inflates the password template into `work` (PASSWORD_WORK_SIZE bytes).
void InflatePasswordTemplate(uint8_t* work);
