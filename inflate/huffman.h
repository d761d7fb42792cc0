// Huffman decoding tables for the deflate decoder.
#pragma once
#include "platform/platform.h"

// One 32-bit entry per index:
//   bits 0-7    bits to drop: the code's own (below this level), plus the
//               extra bits of a length or distance; a link's: the bits of
//               the level it leaves
//   bits 8-11   the code's own bits below this level; a link's: the width of
//               the sub-table it leads to
//   bits 12-15  what the entry is (none of them: a length or a distance)
//   bits 16-31  the literal or symbol, the base of a length or distance, or
//               a link's sub-table as an index into the same array
typedef uint32_t DecodingEntry;

#define ENTRY_LITERAL 0x8000u
#define ENTRY_LINK 0x4000u
#define ENTRY_END 0x2000u
#define ENTRY_INVALID 0x1000u
#define ENTRY_DROP(e) ((e) & 0xFFu)
#define ENTRY_CODE_BITS(e) (((e) >> 8) & 0xFu)
#define ENTRY_VALUE(e) ((e) >> 16)

#define MAX_CODE_LENGTH 16
#define MAX_SYMBOLS 288
// An extra-bits count that marks a symbol no stream may use.
#define EXTRA_INVALID 99

// The tables of one code live in one array: first a root of `fast_bits`
// width for the fast path (none when 0), then at index FAST_ROOT_SIZE the root
// of *lookup_bits width with its sub-tables, which the careful path walks one
// width at a time. Sizes for the largest tables a complete code can need
// (incomplete codes are refused before anything is built): a root of at
// most 9 bits over sub-tables of at most 6 for literals and lengths, each
// holding two codes or more; for distances 6-bit roots with 6- and 3-bit
// levels below.
#define LITERAL_FAST_BITS 11
#define DISTANCE_FAST_BITS 8
#define LITERAL_TABLE_SIZE ((1u << LITERAL_FAST_BITS) + 512 + 144 * 64)
#define DISTANCE_TABLE_SIZE ((1u << DISTANCE_FAST_BITS) + 64 + 15 * 64 + 15 * 8)
#define CODE_LENGTH_TABLE_SIZE 128
#define FAST_ROOT_SIZE(fast_bits) ((fast_bits) ? 1u << (fast_bits) : 0u)

extern const uint16_t bit_masks[17];

// Result 0 (complete, single 1-bit code, or empty: a table whose every
// lookup fails), 1 (incomplete: nothing built), 2 (over-subscribed).
int BuildDecodingTable(const uint16_t* lengths, unsigned count, unsigned simple_count,
                       const uint16_t* bases, const uint16_t* extras, DecodingEntry* table,
                       unsigned fast_bits, int* lookup_bits);
