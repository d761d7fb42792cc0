// Multi-level lookup tables for canonical Huffman codes. Codes up to the root
// width resolve in one index operation; longer ones continue in sub-tables.
// All tables of one build hang on one chain through their header entries.
#include "inflate/huffman.h"

#include "startup/startup.h"

const uint16_t bit_masks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F,
                                0x003F, 0x007F, 0x00FF, 0x01FF, 0x03FF, 0x07FF,
                                0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

void ReleaseDecodingTable(DecodingEntry* root) {
  DecodingEntry* table = root;
  while (table) {
    DecodingEntry* header = table - 1;
    table = header->next;
    LocalFree(header);
  }
}

int BuildDecodingTable(const uint16_t* lengths, unsigned count, unsigned simple_count,
                       const uint16_t* bases, const uint16_t* extras, DecodingEntry** root,
                       int* lookup_bits) {
  // Wider than the lengths need: dummy codes of length 16 can number 65535.
  unsigned counts[MAX_CODE_LENGTH + 1];
  unsigned first[MAX_CODE_LENGTH + 1];
  uint16_t sorted[MAX_SYMBOLS];
  DecodingEntry* tables[MAX_CODE_LENGTH];
  unsigned prefixes[MAX_CODE_LENGTH];
  unsigned widths[MAX_CODE_LENGTH];

  FillMemoryBytes(counts, 0, sizeof counts);
  for (unsigned i = 0; i < count; i++) counts[lengths[i]]++;
  if (counts[0] == count) {
    *root = nullptr;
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
  bool dummies = left > 0;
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
  DecodingEntry* last_header = nullptr;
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
        DecodingEntry* header =
            static_cast<DecodingEntry*>(LocalAlloc(LPTR, ((1u << j) + 1) * sizeof(DecodingEntry)));
        if (!header) {
          if (level > 0) {
            ReleaseDecodingTable(*root);
            *root = nullptr;
          }
          FatalError("not enough memory");
        }
        DecodingEntry* table = header + 1;
        if (level == 0)
          *root = table;
        else
          last_header->next = table;
        last_header = header;
        tables[level] = table;
        widths[level] = j;
        if (level > 0) {
          prefixes[level] = code & ((1u << w) - 1);
          DecodingEntry link;
          link.op = (uint8_t)(16 + j);
          link.bits = (uint8_t)l;
          link.next = table;
          tables[level - 1][code >> (w - (int)l)] = link;
        } else {
          prefixes[0] = 0;
        }
      }

      DecodingEntry entry;
      entry.next = nullptr;
      entry.bits = (uint8_t)(len - (unsigned)w);
      entry.value = 0;
      if (next_symbol >= real_codes) {
        entry.op = OP_INVALID;
      } else {
        unsigned symbol = sorted[next_symbol++];
        if (symbol < simple_count) {
          entry.op = symbol < 256 ? OP_LITERAL : OP_SIMPLE_HIGH;
          entry.value = (uint16_t)symbol;
        } else {
          entry.op = (uint8_t)extras[symbol - simple_count];
          entry.value = bases[symbol - simple_count];
        }
      }
      DecodingEntry* table = tables[level];
      unsigned size = 1u << widths[level];
      for (unsigned index = code >> w; index < size; index += 1u << (len - (unsigned)w))
        table[index] = entry;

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
  return dummies && max > 1 ? 1 : 0;
}
