// Raw deflate (RFC 1951) from the byte source into the output buffer,
// through the 32768-byte circular window.
//
// Two paths decode symbols. The careful one follows the byte source exactly:
// it fetches a byte only when a step needs more bits than the buffer holds,
// so refills, disk changes and read errors happen where they always did. The
// fast one runs while the current input chunk has room for a whole symbol:
// it takes input words straight from input_cursor and copies matches a word
// at a time. It never reads, so whatever it does is invisible to the byte
// source; the one match of a window's round that reaches the window's end
// it hands to the careful copy, which flushes the window at the same output
// byte as ever.
#include "inflate/inflate.h"

#include "archive/state.h"
#include "inflate/huffman.h"

uint16_t window_pos;
BitBuffer bit_buffer;
uint16_t bit_count;
uint16_t byte_cell;

// Bits at the top of bit_buffer that stand beyond the end of the input
// (copies of byte_cell). Looking at them is fine; consuming them ends the
// stream with result 1.
static uint16_t overrun_bits;

// Set once the window has wrapped in the current stream: from then on every
// distance up to WINDOW_SIZE reaches bytes of this stream. Before, a distance
// beyond window_pos would reach what an earlier stream left behind.
static bool window_full;

// The tables of the block being decoded, at their largest size: nothing to
// allocate, nothing to release.
static DecodingEntry literal_table[LITERAL_TABLE_SIZE];
static DecodingEntry distance_table[DISTANCE_TABLE_SIZE];
static DecodingEntry code_length_table[CODE_LENGTH_TABLE_SIZE];

#define DYNAMIC_LITERAL_BITS 9
#define DYNAMIC_DISTANCE_BITS 6
#define FIXED_LITERAL_BITS 7
#define FIXED_DISTANCE_BITS 5
#define CODE_LENGTH_BITS 7
#define WORD_BYTES ((unsigned)sizeof(BitBuffer))
#define WORD_BITS (8 * WORD_BYTES)
// The fast path starts a symbol only when the chunk holds this many more
// bytes: each refill of one symbol (one on 64-bit targets; three at most on
// 32-bit ones, for a length, a long distance code and its extra bits) moves
// on by a word less a byte and reads a whole word ...
#define FAST_REFILLS (WORD_BITS >= 64 ? 1 : 3)
#define FAST_INPUT_MARGIN ((int)(FAST_REFILLS * (WORD_BYTES - 1) + 1))
// ... and when a run of literals stays inside the window. A match that
// would reach the window's end, or leave the four words a copy may run on
// past it outside the window block, goes the careful way, with the flush.
// A match the fast way ends within the limit for literals, so only
// literals and the careful copy need to look at it.
#define FAST_WINDOW_LIMIT (WINDOW_SIZE - 5)
#define FAST_MATCH_END                                         \
  (WINDOW_BLOCK_SIZE - 4 * WORD_BYTES < FAST_WINDOW_LIMIT \
       ? WINDOW_BLOCK_SIZE - 4 * WORD_BYTES                    \
       : FAST_WINDOW_LIMIT)

static const uint16_t length_bases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                          17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                          99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint16_t length_extras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, EXTRA_INVALID,
                                           EXTRA_INVALID};
// Symbols 30 and 31 complete the fixed code; no stream may use them.
static const uint16_t distance_bases[32] = {1,    2,    3,    4,    5,    7,     9,     13,
                                            17,   25,   33,   49,   65,   97,    129,   193,
                                            257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                            4097, 6145, 8193, 12289, 16385, 24577, 0, 0};
static const uint16_t distance_extras[32] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,
                                             4,  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,
                                             10, 10, 11, 11, 12, 12, 13, 13, EXTRA_INVALID,
                                             EXTRA_INVALID};
static const uint8_t code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

static inline BitBuffer LoadWord(const uint8_t* p) {
  BitBuffer w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}
static inline void StoreWord(uint8_t* p, BitBuffer w) { __builtin_memcpy(p, &w, sizeof w); }


// ---- the careful path: state in the globals, one byte at a time ----------

// Out of line: the careful path runs only near the chunk's end and in block
// headers, and a copy of this loop at every call site costs the stub room.
static __attribute__((noinline)) void NeedBits(unsigned n) {
  while (bit_count < n) {
    if (input_count > 0) {
      byte_cell = *input_cursor++;
      input_count--;
    } else if (NextInputByte(&byte_cell) == 0) {
      overrun_bits = (uint16_t)(overrun_bits + 8);
    }
    bit_buffer |= (BitBuffer)byte_cell << bit_count;
    bit_count = (uint16_t)(bit_count + 8);
  }
}

// False when the dropped bits reach beyond the end of the input.
static inline bool DropBits(unsigned n) {
  bit_buffer >>= n;
  bit_count = (uint16_t)(bit_count - n);
  return bit_count >= overrun_bits;
}

static inline unsigned LowBits(unsigned n) { return (unsigned)(bit_buffer & bit_masks[n]); }

// Hands the first n window bytes to the output buffer.
static void FlushWindow(unsigned n) {
  const uint8_t* from = window;
  while (n) {
    unsigned piece = (unsigned)(IO_CHUNK - output_count);
    if (piece > n) piece = n;
    CopyMemoryBytes(output_cursor, from, piece);
    output_cursor += piece;
    output_count += (int32_t)piece;
    from += piece;
    n -= piece;
    if (output_count == IO_CHUNK) FlushOutput();
  }
}

static void WrapWindow() {
  FlushWindow(WINDOW_SIZE);
  window_pos = 0;
  window_full = true;
}

static inline void PutByte(uint8_t b) {
  window[window_pos] = b;
  if (++window_pos == WINDOW_SIZE) WrapWindow();
}

// The lookup of one symbol, from the root after `table`'s fast root, one
// table width at a time; false on an invalid code or on bits beyond the input.
static bool LookUp(const DecodingEntry* table, unsigned root, unsigned width, DecodingEntry* found) {
  NeedBits(width);
  DecodingEntry e = table[root + LowBits(width)];
  while (e & ENTRY_LINK) {
    if (!DropBits(ENTRY_DROP(e))) return false;
    unsigned n = ENTRY_CODE_BITS(e);
    NeedBits(n);
    e = table[ENTRY_VALUE(e) + LowBits(n)];
  }
  if ((e & ENTRY_INVALID) || !DropBits(ENTRY_CODE_BITS(e))) return false;
  *found = e;
  return true;
}

// The extra bits of a length or distance on top of its base.
static bool AddExtraBits(DecodingEntry e, unsigned* value) {
  unsigned extra = ENTRY_DROP(e) - ENTRY_CODE_BITS(e);
  NeedBits(extra);
  *value = ENTRY_VALUE(e) + LowBits(extra);
  return DropBits(extra);
}

// In pieces that keep both indices inside the window, byte by byte, so that
// an overlapping match repeats its most recent bytes.
static void CopyMatch(unsigned length, unsigned distance) {
  unsigned source = (window_pos - distance) & (WINDOW_SIZE - 1);
  while (length) {
    source &= WINDOW_SIZE - 1;
    unsigned furthest = source > window_pos ? source : window_pos;
    unsigned piece = WINDOW_SIZE - furthest;
    if (piece > length) piece = length;
    length -= piece;
    uint8_t* w = window;
    unsigned pos = window_pos;
    do w[pos++] = w[source++];
    while (--piece);
    window_pos = (uint16_t)pos;
    if (pos == WINDOW_SIZE) WrapWindow();
  }
}

#define SYMBOL_DONE (-1)

// One literal/length symbol and its match: SYMBOL_DONE, 0 at the end of the
// block, 1 on bad data.
static int DecodeOneSymbol(unsigned literal_bits, unsigned distance_bits) {
  DecodingEntry e;
  if (!LookUp(literal_table, 1u << LITERAL_FAST_BITS, literal_bits, &e)) return 1;
  if (e & ENTRY_LITERAL) {
    PutByte((uint8_t)ENTRY_VALUE(e));
    return SYMBOL_DONE;
  }
  if (e & ENTRY_END) return 0;
  unsigned length, distance;
  if (!AddExtraBits(e, &length)) return 1;
  if (!LookUp(distance_table, 1u << DISTANCE_FAST_BITS, distance_bits, &e)) return 1;
  if (!AddExtraBits(e, &distance) || (distance > window_pos && !window_full)) return 1;
  CopyMatch(length, distance);
  return SYMBOL_DONE;
}

// ---- the fast path: state in registers, a word at a time -----------------

// The matches that the word copy cannot take: runs of one byte and those
// whose source wraps around the window's end. Kept out of the decoding loop,
// which then has its registers to itself, except on 32-bit x86: there a call
// in the loop leaves it only the four registers that calls preserve, and the
// bit count and input pointer end up on the stack.
#if defined(__i386__)
#define RUN_COPY_PLACEMENT inline __attribute__((always_inline))
#else
#define RUN_COPY_PLACEMENT __attribute__((noinline))
#endif
static RUN_COPY_PLACEMENT void CopyMatchOther(uint8_t* w, unsigned pos, unsigned length,
                                              unsigned source) {
  uint8_t* out = w + pos;
  if (source + 1 == pos) {
    // A run of one byte, the commonest overlap: whole words of it.
    uint8_t* end = out + length;
    BitBuffer keep = LoadWord(end);
    BitBuffer fill = (BitBuffer)w[source] * ((BitBuffer)-1 / 0xFF);
    do {
      StoreWord(out, fill);
      out += WORD_BYTES;
    } while (out < end);
    StoreWord(end, keep);
    return;
  }
  // Byte by byte, so that an overlapping match repeats its latest bytes.
  do {
    *out++ = w[source];
    source = (source + 1) & (WINDOW_SIZE - 1);
  } while (--length);
}

// A match that ends before the window's end (FAST_MATCH_END).
// Every word read holds only final bytes, so an overlapping match repeats
// its latest bytes as a byte copy would. A source ahead of the destination,
// in the older part of the window, reads only bytes not yet overwritten.
// Steps may run up to four words past the end of the match: the bytes there
// belong to the history and are put back.
static inline void CopyMatchFast(uint8_t* w, unsigned pos, unsigned length, unsigned distance) {
  unsigned source = (pos - distance) & (WINDOW_SIZE - 1);
  if (distance >= 2 && (source < pos || source + length <= WINDOW_BLOCK_SIZE - 4 * WORD_BYTES)) {
    uint8_t* out = w + pos;
    const uint8_t* from = w + source;
    uint8_t* end = out + length;
    BitBuffer keep0 = LoadWord(end), keep1 = LoadWord(end + WORD_BYTES);
    BitBuffer keep2 = LoadWord(end + 2 * WORD_BYTES), keep3 = LoadWord(end + 3 * WORD_BYTES);
    if (distance >= WORD_BYTES) {
      // Each word is stored as soon as it is read, in order, through one
      // offset from the destination: a distance of a word or more reads
      // only bytes that are final, so an overlapping match repeats its
      // latest bytes as a byte copy would. Few live values, and most
      // matches in one step.
      const intptr_t back = from - out;
      do {
        StoreWord(out, LoadWord(out + back));
        StoreWord(out + WORD_BYTES, LoadWord(out + back + WORD_BYTES));
        StoreWord(out + 2 * WORD_BYTES, LoadWord(out + back + 2 * WORD_BYTES));
        StoreWord(out + 3 * WORD_BYTES, LoadWord(out + back + 3 * WORD_BYTES));
        out += 4 * WORD_BYTES;
      } while (out < end);
    } else {
      // Shorter: the match repeats its first `distance` bytes. The source
      // stays put and the step doubles, a whole number of periods each
      // time, as long as two words cover it.
      unsigned step = distance;
      do {
        BitBuffer a = LoadWord(from), b = LoadWord(from + WORD_BYTES);
        StoreWord(out, a);
        StoreWord(out + WORD_BYTES, b);
        out += step;
        if (step <= WORD_BYTES) step += step;
      } while (out < end);
    }
    StoreWord(end, keep0);
    StoreWord(end + WORD_BYTES, keep1);
    StoreWord(end + 2 * WORD_BYTES, keep2);
    StoreWord(end + 3 * WORD_BYTES, keep3);
  } else {
    CopyMatchOther(w, pos, length, source);
  }
}

// Only the low byte of `count` is the number of bits in `bits`: an entry is
// taken off it whole, so that one register holds both and no byte needs
// extracting; the bytes above collect what the borrows leave.
#define SHIFT_MASK (WORD_BITS - 1)
#define COUNT (count & 0xFF)

// Takes whole bytes from the input up to at least WORD_BITS - 8 bits. The
// bits above `count` hold either nothing or the very bytes that come next,
// so OR-ing a word in never disturbs them.
#define REFILL()                                  \
  do {                                            \
    bits |= LoadWord(in) << (count & SHIFT_MASK); \
    in += (~count & SHIFT_MASK) >> 3;             \
    count |= WORD_BITS - 8;                       \
  } while (0)

// Drops an entry's bits (all below 64, and below 32 where the buffer is).
#define CONSUME_ENTRY(e)          \
  do {                            \
    bits >>= (e) & SHIFT_MASK;    \
    count -= (e);                 \
  } while (0)
#define CONSUME(n)  \
  do {              \
    bits >>= (n);   \
    count -= (n);   \
  } while (0)
#define LOW(n) (bits & (((BitBuffer)1 << (n)) - 1))
// The extra bits of a length or distance entry: what lies above the code in
// the bits it dropped.
// The shift counts are masked to the word's width, which x86 shifts do by
// themselves: a length or distance entry has no flag among the bits that
// the mask lets through, so the masks cost no instruction.
#define EXTRA_VALUE(saved, e) \
  ((unsigned)(((saved) & ~(~(BitBuffer)0 << ((e) & SHIFT_MASK))) >> (((e) >> 8) & SHIFT_MASK)))
#define LITERAL_FAST_MASK ((1u << LITERAL_FAST_BITS) - 1)
#define DISTANCE_FAST_MASK ((1u << DISTANCE_FAST_BITS) - 1)

// Decodes while the input chunk has room for a whole symbol and the window
// for a run of literals. SYMBOL_DONE when it stopped for room, else the
// block's result.
//
// The entry of the next symbol is looked up as soon as its bits are in the
// buffer (at least a fast root width of them, which a later refill leaves as
// they are), so that the table load overlaps the work on the current one.
// A full 64-bit buffer holds four literals of the fast root (11 bits at
// most) and the next look-up, or a length and a distance with their extra
// bits (20 + 28); a 32-bit one a symbol at a time.
//
// Native host builds on x86 (ARKIVO_FAST_LOOP_CLONES) carry a second build of
// the loop for processors with BMI2, picked at load time: its shifts by a
// count in a register take one instruction and leave the flags alone.
#if defined(ARKIVO_FAST_LOOP_CLONES)
__attribute__((target_clones("bmi2", "default")))
#endif
static int DecodeFast() {
  BitBuffer bits = bit_buffer;
  unsigned count = bit_count;
  const uint8_t* const start = input_cursor;
  const uint8_t* in = start;
  const uint8_t* const in_stop = start + input_count - FAST_INPUT_MARGIN;
  uint8_t* const w = window;
  uint8_t* out = w + window_pos;
  uint8_t* const out_stop = w + FAST_WINDOW_LIMIT;
  int result = SYMBOL_DONE;
  unsigned careful_length = 0, careful_distance = 0;

  REFILL();
  DecodingEntry e = literal_table[bits & LITERAL_FAST_MASK];
  while (in <= in_stop) {
    // Every way through the loop ends with a refill: at least WORD_BITS - 8
    // bits here. The entry's bits go at once, whatever it is: the next
    // look-up's bits are then ready the soonest. A length's extra bits are
    // in `saved`.
    BitBuffer saved = bits;
    CONSUME_ENTRY(e);
    if (e & ENTRY_LITERAL) {
      // The next look-up needs no refill first: a literal of the fast root
      // leaves at least 13 of 24 bits.
      *out++ = (uint8_t)ENTRY_VALUE(e);
      e = literal_table[bits & LITERAL_FAST_MASK];
      if (WORD_BITS >= 64) {
        for (int more = 0; more < 3 && (e & ENTRY_LITERAL); more++) {
          CONSUME_ENTRY(e);
          *out++ = (uint8_t)ENTRY_VALUE(e);
          e = literal_table[bits & LITERAL_FAST_MASK];
        }
      }
      REFILL();
      if (out > out_stop) break;
      continue;
    }
    if (e & (ENTRY_LINK | ENTRY_END | ENTRY_INVALID)) {
      // A literal/length code has one sub-table level at most.
      if (e & ENTRY_LINK) {
        e = literal_table[ENTRY_VALUE(e) + LOW(ENTRY_CODE_BITS(e))];
        saved = bits;
        CONSUME_ENTRY(e);
        if (e & ENTRY_LITERAL) {
          *out++ = (uint8_t)ENTRY_VALUE(e);
          REFILL();
          e = literal_table[bits & LITERAL_FAST_MASK];
          if (out > out_stop) break;
          continue;
        }
      }
      if (e & (ENTRY_END | ENTRY_INVALID)) {
        result = e & ENTRY_INVALID ? 1 : 0;
        break;
      }
    }
    unsigned length = ENTRY_VALUE(e) + EXTRA_VALUE(saved, e);
    // A length took 20 bits at most since the refill: the distance root's
    // bits are in the buffer, so its look-up goes ahead of the refill.
    e = distance_table[bits & DISTANCE_FAST_MASK];
    if (WORD_BITS < 64) REFILL();
    if (__builtin_expect((e & (ENTRY_LINK | ENTRY_INVALID)) != 0, 0)) {
      while (e & ENTRY_LINK) {
        CONSUME_ENTRY(e);
        e = distance_table[ENTRY_VALUE(e) + LOW(ENTRY_CODE_BITS(e))];
      }
      if (e & ENTRY_INVALID) {
        result = 1;
        break;
      }
      if (WORD_BITS < 64) {
        // A long code and its extra bits may need more than a 32-bit
        // buffer holds: the code first, a refill, then the extra bits as
        // an entry of no code bits of its own.
        CONSUME(ENTRY_CODE_BITS(e));
        REFILL();
        e -= ENTRY_CODE_BITS(e) * 0x101;
      }
    }
    // A distance of the fast root takes 21 bits at most, one through a
    // sub-table on a 32-bit buffer its 13 extra bits after the refill: a
    // fast root's worth stays in the buffer for the next look-up, which
    // goes ahead of the refill.
    saved = bits;
    CONSUME_ENTRY(e);
    unsigned distance = ENTRY_VALUE(e) + EXTRA_VALUE(saved, e);
    e = literal_table[bits & LITERAL_FAST_MASK];
    REFILL();
    unsigned pos = (unsigned)(out - w);
    if (distance > pos && !window_full) {
      result = 1;
      break;
    }
    if (pos + length <= FAST_MATCH_END) {
      CopyMatchFast(w, pos, length, distance);
      out += length;
    } else {
      // The careful copy flushes the window: after the loop, so that no
      // call inside it ties up registers.
      careful_length = length;
      careful_distance = distance;
      break;
    }
  }
  bit_buffer = bits;
  bit_count = (uint16_t)COUNT;
  if (in != start) byte_cell = in[-1];
  input_count -= (int32_t)(in - start);
  input_cursor = in;
  window_pos = (uint16_t)(out - w);
  if (careful_length) CopyMatch(careful_length, careful_distance);
  return result;
}

// The Huffman-coded data of a type 1 or 2 block: 0 at its end, 1 on bad data.
static int DecodeSymbols(unsigned literal_bits, unsigned distance_bits) {
  for (;;) {
    int result;
    if (input_count >= FAST_INPUT_MARGIN && window_pos <= FAST_WINDOW_LIMIT)
      result = DecodeFast();
    else
      result = DecodeOneSymbol(literal_bits, distance_bits);
    if (result != SYMBOL_DONE) return result;
  }
}

// ---- blocks ----------------------------------------------------------------

static int CopyStoredBlock() {
  if (!DropBits(bit_count & 7)) return 1;
  NeedBits(16);
  unsigned length = LowBits(16);
  if (!DropBits(16)) return 1;
  NeedBits(16);
  if (length != (~LowBits(16) & 0xFFFF)) return 1;
  if (!DropBits(16)) return 1;
  // Bytes already taken into the bit buffer come first.
  while (length && bit_count) {
    if (bit_count - 8 < overrun_bits) return 1;
    uint8_t b = (uint8_t)bit_buffer;
    DropBits(8);
    PutByte(b);
    length--;
  }
  // The buffer is empty now: the rest comes straight from the input, and
  // what the fast path saw of those bytes in the buffer goes stale.
  if (length) bit_buffer = 0;
  while (length) {
    if (input_count == 0) {
      NeedBits(8);
      if (overrun_bits) return 1;
      uint8_t b = (uint8_t)bit_buffer;
      DropBits(8);
      PutByte(b);
      length--;
      continue;
    }
    unsigned piece = WINDOW_SIZE - window_pos;
    if (piece > length) piece = length;
    if (piece > (unsigned)input_count) piece = (unsigned)input_count;
    CopyMemoryBytes(window + window_pos, input_cursor, piece);
    input_cursor += piece;
    input_count -= (int32_t)piece;
    byte_cell = input_cursor[-1];
    length -= piece;
    window_pos = (uint16_t)(window_pos + piece);
    if (window_pos == WINDOW_SIZE) WrapWindow();
  }
  return 0;
}

static int DecodeFixedBlock() {
  uint16_t lengths[288];
  unsigned i;
  for (i = 0; i < 288; i++) lengths[i] = (uint16_t)(i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
  int literal_bits = FIXED_LITERAL_BITS;
  BuildDecodingTable(lengths, 288, 257, length_bases, length_extras, literal_table,
                     LITERAL_FAST_BITS, &literal_bits);
  for (i = 0; i < 32; i++) lengths[i] = 5;
  int distance_bits = FIXED_DISTANCE_BITS;
  BuildDecodingTable(lengths, 32, 0, distance_bases, distance_extras, distance_table,
                     DISTANCE_FAST_BITS, &distance_bits);
  return DecodeSymbols((unsigned)literal_bits, (unsigned)distance_bits);
}

static int DecodeDynamicBlock() {
  // The three counts together: 14 bits.
  NeedBits(14);
  unsigned literal_count = 257 + LowBits(5);
  unsigned distance_count = 1 + ((unsigned)(bit_buffer >> 5) & 31);
  unsigned code_length_count = 4 + ((unsigned)(bit_buffer >> 10) & 15);
  if (!DropBits(14)) return 1;
  if (literal_count > 286 || distance_count > 30) return 1;

  uint16_t lengths[286 + 30];
  unsigned i;
  for (i = 0; i < 19; i++) lengths[i] = 0;
  for (i = 0; i < code_length_count; i++) {
    NeedBits(3);
    lengths[code_length_order[i]] = (uint16_t)LowBits(3);
    if (!DropBits(3)) return 1;
  }
  int code_length_bits = CODE_LENGTH_BITS;
  int result = BuildDecodingTable(lengths, 19, 19, nullptr, nullptr, code_length_table, 0,
                                  &code_length_bits);
  if (result != 0) return result;

  unsigned total = literal_count + distance_count;
  unsigned previous = 0;
  i = 0;
  while (i < total) {
    DecodingEntry e;
    if (!LookUp(code_length_table, 0, (unsigned)code_length_bits, &e)) return 1;
    unsigned symbol = ENTRY_VALUE(e);
    if (symbol < 16) {
      lengths[i++] = (uint16_t)symbol;
      previous = symbol;
      continue;
    }
    unsigned repeat, value, extra, base;
    if (symbol == 16) {
      extra = 2, base = 3, value = previous;
    } else if (symbol == 17) {
      extra = 3, base = 3, value = 0;
    } else {
      extra = 7, base = 11, value = 0;
    }
    NeedBits(extra);
    repeat = base + LowBits(extra);
    if (!DropBits(extra) || i + repeat > total) return 1;
    while (repeat--) lengths[i++] = (uint16_t)value;
    previous = value;
  }

  int literal_bits = DYNAMIC_LITERAL_BITS;
  result = BuildDecodingTable(lengths, literal_count, 257, length_bases, length_extras,
                              literal_table, LITERAL_FAST_BITS, &literal_bits);
  if (result != 0) return result;
  int distance_bits = DYNAMIC_DISTANCE_BITS;
  result = BuildDecodingTable(lengths + literal_count, distance_count, 0, distance_bases,
                              distance_extras, distance_table, DISTANCE_FAST_BITS, &distance_bits);
  if (result != 0) return result;
  return DecodeSymbols((unsigned)literal_bits, (unsigned)distance_bits);
}

int InflateStream() {
  window_pos = 0;
  bit_buffer = 0;
  bit_count = 0;
  overrun_bits = 0;
  window_full = false;
  for (;;) {
    NeedBits(3);
    bool last = LowBits(1) != 0;
    unsigned type = (unsigned)(bit_buffer >> 1) & 3;
    if (!DropBits(3)) return 1;
    int result;
    if (type == 2)
      result = DecodeDynamicBlock();
    else if (type == 0)
      result = CopyStoredBlock();
    else if (type == 1)
      result = DecodeFixedBlock();
    else
      result = 2;
    if (result != 0) return result;
    if (last) break;
  }
  FlushWindow(window_pos);
  return 0;
}
