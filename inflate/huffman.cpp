// Multi-level lookup tables for canonical Huffman codes, in one static array
// per code. Codes up to the root width resolve in one index operation; longer
// ones continue in sub-tables. The careful path reads the input as far as
// these widths ask, so they stay as they are; the fast root in front is a
// wider copy of the root with the short sub-table codes pulled up into it.
#include "inflate/huffman.h"

#include "startup/startup.h"

const uint16_t bit_masks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

int BuildDecodingTable(const uint16_t* lengths, unsigned count, unsigned simple_count,
                       const uint16_t* bases, const uint16_t* extras, DecodingEntry* table,
                       unsigned fast_bits, int* lookup_bits) {
  // Wider than the lengths need: dummy codes of length 16 can number 65535.
  unsigned counts[MAX_CODE_LENGTH + 1];
  unsigned first[MAX_CODE_LENGTH + 1];
  uint16_t sorted[MAX_SYMBOLS];
  unsigned tables[MAX_CODE_LENGTH];
  unsigned prefixes[MAX_CODE_LENGTH];
  unsigned widths[MAX_CODE_LENGTH];
  const unsigned fast_size = FAST_ROOT_SIZE(fast_bits);

  FillMemoryBytes(counts, 0, sizeof counts);
  for (unsigned i = 0; i < count; i++) counts[lengths[i]]++;
  if (counts[0] == count) {
    for (unsigned i = 0; i <= fast_size; i++) table[i] = ENTRY_INVALID;
    *lookup_bits = 0;
    return 0;
  }

  unsigned min = 1;
  while (counts[min] == 0) min++;
  unsigned max = MAX_CODE_LENGTH;
  while (counts[max] == 0) max--;
  unsigned l = (unsigned)*lookup_bits;
  if (l < min) l = min;
  if (l > max) l = max;
  *lookup_bits = (int)l;

  // Check that the lengths can form a code; complete an incomplete one with
  // dummy codes of the longest length, which become invalid entries.
  int left = 1 << min;
  for (unsigned len = min; len < max; len++) {
    left -= (int)counts[len];
    if (left < 0) return 2;
    left <<= 1;
  }
  left -= (int)counts[max];
  if (left < 0) return 2;
  // Incomplete codes are refused here, before a table as wide as their
  // shortest code, up to 32768 entries, is built. Only the single code of
  // one bit is taken, its other pattern a dummy.
  if (left > 0 && max > 1) return 1;
  counts[max] += (unsigned)left;

  // Symbols by length, then by symbol number.
  unsigned position = 0;
  for (unsigned len = 1; len <= MAX_CODE_LENGTH; len++) {
    first[len] = position;
    position += counts[len];
  }
  unsigned real_codes = 0;
  for (unsigned i = 0; i < count; i++)
    if (lengths[i]) {
      sorted[first[lengths[i]]++] = (uint16_t)i;
      real_codes++;
    }

  // Codes are held bit-reversed: the bit sent first is bit 0.
  unsigned code = 0;
  int level = -1;
  int w = -(int)l;  // bits resolved by the tables above the current one
  unsigned next_symbol = 0;
  unsigned next_table = fast_size;
  for (unsigned len = min; len <= max; len++) {
    unsigned remaining = counts[len];
    while (remaining) {
      while ((int)len > w + (int)l) {
        level++;
        w += (int)l;
        // Width of the new table: what this length needs, widened while the
        // codes below this prefix would otherwise leave patterns unused.
        // A code more than one level below this one needs a full-width table
        // here: every table with sub-tables is l bits wide.
        unsigned cap = l < max - (unsigned)w ? l : max - (unsigned)w;
        unsigned j = len - (unsigned)w;
        if (j > cap) j = cap;
        if (j < cap && (1u << j) > remaining) {
          unsigned spare = (1u << j) - remaining;
          unsigned longer = len;
          for (;;) {
            if (++j >= cap) break;
            spare <<= 1;
            longer++;
            if (spare <= counts[longer]) break;
            spare -= counts[longer];
          }
        }
        tables[level] = next_table;
        widths[level] = j;
        if (level > 0) {
          prefixes[level] = code & ((1u << w) - 1);
          table[tables[level - 1] + (code >> (w - (int)l))] =
              next_table << 16 | (ENTRY_LINK | j << 8) | l;
        } else {
          prefixes[0] = 0;
        }
        next_table += 1u << j;
      }

      unsigned own = len - (unsigned)w;
      unsigned drop = own;
      DecodingEntry entry = ENTRY_INVALID;
      if (next_symbol < real_codes) {
        unsigned symbol = sorted[next_symbol++];
        if (symbol < simple_count) {
          entry = symbol < 256 ? symbol << 16 | ENTRY_LITERAL : ENTRY_END;
        } else if (extras[symbol - simple_count] != EXTRA_INVALID) {
          entry = (unsigned)bases[symbol - simple_count] << 16;
          drop += extras[symbol - simple_count];
        }
      }
      entry |= own << 8 | drop;
      unsigned size = 1u << widths[level];
      DecodingEntry* t = table + tables[level];
      for (unsigned index = code >> w; index < size; index += 1u << own) t[index] = entry;

      // Reversed increment, then back up to the level whose prefix still holds.
      unsigned bit = 1u << (len - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      while ((code & ((1u << w) - 1)) != prefixes[level]) {
        level--;
        w -= (int)l;
      }
      remaining--;
    }
  }

  // The fast root: the root repeated, with a link replaced by what it leads
  // to when that ends within the wider width.
  for (unsigned i = 0; i < fast_size; i++) {
    DecodingEntry e = table[fast_size + (i & ((1u << l) - 1))];
    if (e & ENTRY_LINK) {
      DecodingEntry sub = table[ENTRY_VALUE(e) + ((i >> l) & ((1u << ENTRY_CODE_BITS(e)) - 1))];
      if (!(sub & ENTRY_LINK) && ENTRY_CODE_BITS(sub) + l <= fast_bits) e = sub + (l << 8) + l;
    }
    table[i] = e;
  }
  return 0;
}
