// Raw deflate (RFC 1951) from the byte source into the output buffer,
// through the 32768-byte circular window.
//
// Two paths decode symbols. The careful one follows the byte source exactly:
// it fetches a byte only when a step needs more bits than the buffer holds,
// so refills, disk changes and read errors happen where they always did. The
// fast one runs while the current input chunk and the window have room for a
// whole symbol: it takes input words straight from input_cursor and copies
// matches a word at a time. It never calls out, so whatever it does is
// invisible to the byte source and the output.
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

// The tables of the block being decoded, kept where an abort cannot lose them.
static DecodingEntry* code_length_table;
static DecodingEntry* literal_table;
static DecodingEntry* distance_table;

// Stands in for the table of a code without any code: every lookup fails.
static const DecodingEntry missing_table[1] = {{OP_INVALID, 0, {0}}};

#define DYNAMIC_LITERAL_BITS 9
#define DYNAMIC_DISTANCE_BITS 6
#define FIXED_LITERAL_BITS 7
#define FIXED_DISTANCE_BITS 5
#define CODE_LENGTH_BITS 7
#define MAX_MATCH 258
#define WORD_BYTES ((unsigned)sizeof(BitBuffer))
#define WORD_BITS (8 * WORD_BYTES)
// The fast path starts a symbol only when the chunk holds this many more
// bytes (every refill of one symbol can load a whole word) ...
#define FAST_INPUT_MARGIN 24
// ... and when the longest match ends before the window's end (no flush
// inside the fast path), with the two words a copy may run on past it still
// inside the window block.
#define FAST_WINDOW_LIMIT                                                   \
  (WINDOW_BLOCK_SIZE - 2 * WORD_BYTES < WINDOW_SIZE - 1                     \
       ? WINDOW_BLOCK_SIZE - MAX_MATCH - 2 * WORD_BYTES                     \
       : WINDOW_SIZE - 1 - MAX_MATCH)

static const uint16_t length_bases[31] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,
                                          17, 19, 23, 27, 31, 35, 43, 51,  59,  67,  83,
                                          99, 115, 131, 163, 195, 227, 258, 0, 0};
static const uint16_t length_extras[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,  2, 2,
                                           3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
static const uint16_t distance_bases[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                            17,   25,   33,   49,   65,   97,    129,   193,
                                            257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                            4097, 6145, 8193, 12289, 16385, 24577};
static const uint16_t distance_extras[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                             6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
static const uint8_t code_length_order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                              11, 4,  12, 3, 13, 2, 14, 1, 15};

void ReleaseBlockTables() {
  ReleaseDecodingTable(code_length_table);
  ReleaseDecodingTable(literal_table);
  ReleaseDecodingTable(distance_table);
  code_length_table = literal_table = distance_table = nullptr;
}

static inline BitBuffer LoadWord(const uint8_t* p) {
  BitBuffer w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}
static inline void StoreWord(uint8_t* p, BitBuffer w) { __builtin_memcpy(p, &w, sizeof w); }

// op in bits 0-7, bits in 8-15, value in 16-31 (both targets are little-endian).
static_assert(sizeof(DecodingEntry) == 2 + sizeof(DecodingEntry*), "entries are packed");
static inline uint32_t LoadEntry(const DecodingEntry* e) {
  uint32_t v;
  __builtin_memcpy(&v, e, sizeof v);
  return v;
}
static inline const DecodingEntry* LinkedTable(const DecodingEntry* e) {
  const DecodingEntry* next;
  __builtin_memcpy(&next, reinterpret_cast<const uint8_t*>(e) + 2, sizeof next);
  return next;
}

// ---- the careful path: state in the globals, one byte at a time ----------

static inline void NeedBits(unsigned n) {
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

// The lookup of one symbol; false on an invalid code or on bits beyond the input.
static bool LookUp(const DecodingEntry* table, unsigned width, DecodingEntry* found) {
  NeedBits(width);
  const DecodingEntry* e = table + LowBits(width);
  while (e->op > OP_LITERAL) {
    if (e->op == OP_INVALID || !DropBits(e->bits)) return false;
    unsigned n = e->op - 16u;
    NeedBits(n);
    e = LinkedTable(e) + LowBits(n);
  }
  if (!DropBits(e->bits)) return false;
  __builtin_memcpy(found, e, sizeof *found);
  return true;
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
static int DecodeOneSymbol(const DecodingEntry* literals, const DecodingEntry* distances,
                           unsigned literal_bits, unsigned distance_bits) {
  DecodingEntry e;
  if (!LookUp(literals, literal_bits, &e)) return 1;
  if (e.op == OP_LITERAL) {
    PutByte((uint8_t)e.value);
    return SYMBOL_DONE;
  }
  if (e.op == OP_SIMPLE_HIGH) return 0;
  unsigned extra = e.op;
  NeedBits(extra);
  unsigned length = e.value + LowBits(extra);
  if (!DropBits(extra)) return 1;
  if (!LookUp(distances, distance_bits, &e)) return 1;
  extra = e.op;
  NeedBits(extra);
  unsigned distance = e.value + LowBits(extra);
  if (!DropBits(extra) || (distance > window_pos && !window_full)) return 1;
  CopyMatch(length, distance);
  return SYMBOL_DONE;
}

// ---- the fast path: state in registers, a word at a time -----------------

// Copies `length` bytes forward in steps of two words, each step reading
// before it writes; correct when the source lies at least two words before
// the destination, or anywhere after it. Steps may run past the end of the
// match: the bytes there belong to the history and are put back.
static inline void CopyForward(uint8_t* out, const uint8_t* from, unsigned length) {
  uint8_t* end = out + length;
  BitBuffer keep0 = LoadWord(end), keep1 = LoadWord(end + WORD_BYTES);
  do {
    BitBuffer a = LoadWord(from), b = LoadWord(from + WORD_BYTES);
    StoreWord(out, a);
    StoreWord(out + WORD_BYTES, b);
    out += 2 * WORD_BYTES;
    from += 2 * WORD_BYTES;
  } while (out < end);
  StoreWord(end, keep0);
  StoreWord(end + WORD_BYTES, keep1);
}

// A match that ends before the window's end (the fast path's room rule).
static inline void CopyMatchFast(uint8_t* w, unsigned pos, unsigned length, unsigned distance) {
  uint8_t* out = w + pos;
  unsigned source = (pos - distance) & (WINDOW_SIZE - 1);
  if (source < pos) {
    const uint8_t* from = w + source;
    if (distance >= 2 * WORD_BYTES) {
      CopyForward(out, from, length);
    } else if (distance == 1) {
      uint8_t* end = out + length;
      BitBuffer keep = LoadWord(end);
      BitBuffer fill = (BitBuffer)from[0] * ((BitBuffer)-1 / 0xFF);
      do {
        StoreWord(out, fill);
        out += WORD_BYTES;
      } while (out < end);
      StoreWord(end, keep);
    } else if (distance >= WORD_BYTES) {
      uint8_t* end = out + length;
      BitBuffer keep = LoadWord(end);
      do {
        StoreWord(out, LoadWord(from));
        out += WORD_BYTES;
        from += WORD_BYTES;
      } while (out < end);
      StoreWord(end, keep);
    } else {
      uint8_t* end = out + length;
      do *out++ = *from++;
      while (out < end);
    }
  } else if (source + length <= WINDOW_BLOCK_SIZE - 2 * WORD_BYTES) {
    // The source lies ahead, in the older part of the window: reading
    // forward sees only bytes not yet overwritten.
    CopyForward(out, w + source, length);
  } else {
    uint8_t* end = out + length;
    do {
      *out++ = w[source];
      source = (source + 1) & (WINDOW_SIZE - 1);
    } while (out < end);
  }
}

// Takes whole bytes from the input up to at least WORD_BITS - 8 bits. The
// bits above `count` hold either nothing or the very bytes that come next,
// so OR-ing a word in never disturbs them.
#define REFILL()                        \
  do {                                  \
    bits |= LoadWord(in) << count;      \
    in += (WORD_BITS - 1 - count) >> 3; \
    count |= WORD_BITS - 8;             \
  } while (0)

#define ENTRY_OP(e) ((e) & 0xFF)
#define ENTRY_BITS(e) (((e) >> 8) & 0xFF)
#define ENTRY_VALUE(e) ((e) >> 16)
#define CONSUME(n)  \
  do {              \
    bits >>= (n);   \
    count -= (n);   \
  } while (0)

// Decodes while the input chunk and the window leave room for a whole
// symbol. SYMBOL_DONE when it stopped for room, else the block's result.
//
// The entry of the next symbol is looked up as soon as its bits are in the
// buffer (at least a root width of them, which a later refill leaves as
// they are), so that the table load overlaps the work on the current one.
static int DecodeFast(const DecodingEntry* literals, const DecodingEntry* distances,
                      unsigned literal_bits, unsigned distance_bits) {
  BitBuffer bits = bit_buffer;
  unsigned count = bit_count;
  const uint8_t* const start = input_cursor;
  const uint8_t* in = start;
  const uint8_t* const in_stop = start + input_count - FAST_INPUT_MARGIN;
  uint8_t* const w = window;
  unsigned pos = window_pos;
  const BitBuffer literal_mask = bit_masks[literal_bits];
  const BitBuffer distance_mask = bit_masks[distance_bits];
  int result = SYMBOL_DONE;

  REFILL();
  const DecodingEntry* at = literals + (bits & literal_mask);
  uint32_t e = LoadEntry(at);
  while (in <= in_stop && pos <= FAST_WINDOW_LIMIT) {
    REFILL();
    if (ENTRY_OP(e) == OP_LITERAL) {
      // Up to two literals on one refill; 64 bits leave room for a third
      // code's look-up after them.
      CONSUME(ENTRY_BITS(e));
      w[pos++] = (uint8_t)ENTRY_VALUE(e);
      if (WORD_BITS < 64) REFILL();
      at = literals + (bits & literal_mask);
      e = LoadEntry(at);
      if (WORD_BITS >= 64 && ENTRY_OP(e) == OP_LITERAL) {
        CONSUME(ENTRY_BITS(e));
        w[pos++] = (uint8_t)ENTRY_VALUE(e);
        at = literals + (bits & literal_mask);
        e = LoadEntry(at);
      }
      continue;
    }
    while (ENTRY_OP(e) > OP_LITERAL) {
      if (ENTRY_OP(e) == OP_INVALID) {
        result = 1;
        goto done;
      }
      CONSUME(ENTRY_BITS(e));
      at = LinkedTable(at) + (bits & bit_masks[ENTRY_OP(e) - 16]);
      e = LoadEntry(at);
    }
    CONSUME(ENTRY_BITS(e));
    unsigned op = ENTRY_OP(e);
    if (op == OP_LITERAL) {
      w[pos++] = (uint8_t)ENTRY_VALUE(e);
      if (WORD_BITS < 64) REFILL();
      at = literals + (bits & literal_mask);
      e = LoadEntry(at);
      continue;
    }
    if (op == OP_SIMPLE_HIGH) {
      result = 0;
      break;
    }
    unsigned length = ENTRY_VALUE(e) + (unsigned)(bits & bit_masks[op]);
    CONSUME(op);
    if (WORD_BITS < 64) REFILL();
    at = distances + (bits & distance_mask);
    e = LoadEntry(at);
    while (ENTRY_OP(e) > OP_LITERAL) {
      if (ENTRY_OP(e) == OP_INVALID) {
        result = 1;
        goto done;
      }
      CONSUME(ENTRY_BITS(e));
      at = LinkedTable(at) + (bits & bit_masks[ENTRY_OP(e) - 16]);
      e = LoadEntry(at);
    }
    CONSUME(ENTRY_BITS(e));
    op = ENTRY_OP(e);
    if (WORD_BITS < 64) REFILL();
    unsigned distance = ENTRY_VALUE(e) + (unsigned)(bits & bit_masks[op]);
    CONSUME(op);
    if (distance > pos && !window_full) {
      result = 1;
      break;
    }
    REFILL();
    at = literals + (bits & literal_mask);
    e = LoadEntry(at);
    CopyMatchFast(w, pos, length, distance);
    pos += length;
  }
done:
  bit_buffer = bits;
  bit_count = (uint16_t)count;
  if (in != start) byte_cell = in[-1];
  input_count -= (int32_t)(in - start);
  input_cursor = in;
  window_pos = (uint16_t)pos;
  return result;
}

// The Huffman-coded data of a type 1 or 2 block: 0 at its end, 1 on bad data.
static int DecodeSymbols(const DecodingEntry* literals, const DecodingEntry* distances,
                         unsigned literal_bits, unsigned distance_bits) {
  if (!literals) literals = missing_table;
  if (!distances) distances = missing_table;
  for (;;) {
    int result;
    if (input_count >= FAST_INPUT_MARGIN && window_pos <= FAST_WINDOW_LIMIT)
      result = DecodeFast(literals, distances, literal_bits, distance_bits);
    else
      result = DecodeOneSymbol(literals, distances, literal_bits, distance_bits);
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
  unsigned i = 0;
  for (; i < 144; i++) lengths[i] = 8;
  for (; i < 256; i++) lengths[i] = 9;
  for (; i < 280; i++) lengths[i] = 7;
  for (; i < 288; i++) lengths[i] = 8;
  int literal_bits = FIXED_LITERAL_BITS;
  int result = BuildDecodingTable(lengths, 288, 257, length_bases, length_extras, &literal_table,
                                  &literal_bits);
  if (result != 0) {
    ReleaseBlockTables();
    return result;
  }
  for (i = 0; i < 30; i++) lengths[i] = 5;
  int distance_bits = FIXED_DISTANCE_BITS;
  result = BuildDecodingTable(lengths, 30, 0, distance_bases, distance_extras, &distance_table,
                              &distance_bits);
  if (result > 1) {
    ReleaseBlockTables();
    return result;
  }
  result = DecodeSymbols(literal_table, distance_table, (unsigned)literal_bits,
                         (unsigned)distance_bits);
  ReleaseBlockTables();
  return result;
}

static int DecodeDynamicBlock() {
  NeedBits(5);
  unsigned literal_count = 257 + LowBits(5);
  if (!DropBits(5)) return 1;
  NeedBits(5);
  unsigned distance_count = 1 + LowBits(5);
  if (!DropBits(5)) return 1;
  NeedBits(4);
  unsigned code_length_count = 4 + LowBits(4);
  if (!DropBits(4)) return 1;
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
  int result = BuildDecodingTable(lengths, 19, 19, nullptr, nullptr, &code_length_table,
                                  &code_length_bits);
  if (result != 0) {
    ReleaseBlockTables();
    return result;
  }
  const DecodingEntry* code_lengths = code_length_table ? code_length_table : missing_table;

  unsigned total = literal_count + distance_count;
  unsigned previous = 0;
  i = 0;
  while (i < total) {
    DecodingEntry e;
    if (!LookUp(code_lengths, (unsigned)code_length_bits, &e)) {
      ReleaseBlockTables();
      return 1;
    }
    unsigned symbol = e.value;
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
    if (!DropBits(extra) || i + repeat > total) {
      ReleaseBlockTables();
      return 1;
    }
    while (repeat--) lengths[i++] = (uint16_t)value;
    previous = value;
  }
  ReleaseBlockTables();

  int literal_bits = DYNAMIC_LITERAL_BITS;
  result = BuildDecodingTable(lengths, literal_count, 257, length_bases, length_extras,
                              &literal_table, &literal_bits);
  if (result != 0) {
    ReleaseBlockTables();
    return result;
  }
  int distance_bits = DYNAMIC_DISTANCE_BITS;
  result = BuildDecodingTable(lengths + literal_count, distance_count, 0, distance_bases,
                              distance_extras, &distance_table, &distance_bits);
  if (result != 0) {
    ReleaseBlockTables();
    return result;
  }
  result = DecodeSymbols(literal_table, distance_table, (unsigned)literal_bits,
                         (unsigned)distance_bits);
  ReleaseBlockTables();
  return result;
}

int InflateStream() {
  ReleaseBlockTables();
  window_pos = 0;
  bit_buffer = 0;
  bit_count = 0;
  overrun_bits = 0;
  window_full = false;
  for (;;) {
    NeedBits(1);
    bool last = LowBits(1) != 0;
    if (!DropBits(1)) return 1;
    NeedBits(2);
    unsigned type = LowBits(2);
    if (!DropBits(2)) return 1;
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
