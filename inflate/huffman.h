// Huffman decoding tables for the deflate decoder.
#pragma once
#include "platform/platform.h"

// Packed so that op, bits and value sit in the first four bytes: the decoder
// reads them with one load.
struct __attribute__((packed)) DecodingEntry {
  uint8_t op;
  uint8_t bits;
  union {
    uint16_t value;
    DecodingEntry* next;
  };
};

#define OP_SIMPLE_HIGH 15
#define OP_LITERAL 16
#define OP_INVALID 99
#define MAX_CODE_LENGTH 16
#define MAX_SYMBOLS 288

extern const uint16_t bit_masks[17];

// Result 0 (complete, single 1-bit code, or empty), 1 (incomplete), 2 (over-subscribed).
int BuildDecodingTable(const uint16_t* lengths, unsigned count, unsigned simple_count,
                       const uint16_t* bases, const uint16_t* extras, DecodingEntry** root,
                       int* lookup_bits);
void ReleaseDecodingTable(DecodingEntry* root);
