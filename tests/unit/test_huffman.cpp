// Decoding tables: the builder's results, root widths and entries, lookups of
// every code of random codes through both roots, and the largest tables.
#include <gtest/gtest.h>

#include <random>

#include "inflate/huffman.h"
#include "inflate_support.h"

namespace {

struct Found {
  bool valid;
  DecodingEntry entry;
  unsigned bits;  // the code's bits, over all levels
};

// The lookup of the table contract, for the code `code` of `length` bits sent
// most significant bit first, followed by `padding` bits: from the careful
// root `root_bits` wide, or from the fast root (`fast`).
Found LookUpCode(const DecodingEntry* table, unsigned fast_bits, int root_bits, bool fast,
                 unsigned code, unsigned length, uint32_t padding) {
  uint64_t buffer = 0;
  for (unsigned i = 0; i < length; i++) buffer |= (uint64_t)((code >> (length - 1 - i)) & 1) << i;
  buffer |= (uint64_t)padding << length;
  DecodingEntry e = fast ? table[buffer & ((1u << fast_bits) - 1)]
                         : table[FAST_ROOT_SIZE(fast_bits) + (buffer & bit_masks[root_bits])];
  unsigned dropped = 0;
  while (e & ENTRY_LINK) {
    dropped += ENTRY_DROP(e);
    buffer >>= ENTRY_DROP(e);
    e = table[ENTRY_VALUE(e) + (buffer & bit_masks[ENTRY_CODE_BITS(e)])];
  }
  if (e & ENTRY_INVALID) return {false, e, dropped};
  return {true, e, dropped + ENTRY_CODE_BITS(e)};
}

std::vector<uint16_t> Lengths(std::initializer_list<std::pair<unsigned, unsigned>> runs) {
  std::vector<uint16_t> out;
  for (auto [count, length] : runs) out.insert(out.end(), count, (uint16_t)length);
  return out;
}

TEST(DecodingTable, ResultsAndRootWidths) {
  struct Case {
    const char* name;
    std::vector<uint16_t> lengths;
    int requested;
    int result;
    int bits;
  } cases[] = {
      {"all lengths zero", Lengths({{19, 0}}), 7, 0, 0},
      {"one code of length 1", Lengths({{5, 0}, {1, 1}, {3, 0}}), 7, 0, 1},
      {"one code of length 2", Lengths({{1, 2}, {4, 0}}), 7, 1, 2},
      {"lengths 1, 1, 1", Lengths({{3, 1}}), 7, 2, 1},
      {"fixed distance code", Lengths({{30, 5}}), 5, 1, 5},
      {"fixed literal/length code", Lengths({{144, 8}, {112, 9}, {24, 7}, {8, 8}}), 7, 0, 7},
      {"width 9 asked, longest code 5", Lengths({{32, 5}}), 9, 0, 5},
      {"width 7 asked, shortest code 10", Lengths({{288, 10}}), 7, 1, 10},
      {"two codes of length 1", Lengths({{2, 1}}), 9, 0, 1},
      {"over-subscribed at the longest length", Lengths({{1, 1}, {3, 2}}), 9, 2, 2},
  };
  for (const Case& c : cases) {
    std::vector<DecodingEntry> table(LITERAL_TABLE_SIZE, 0xDEADBEEF);
    int bits = c.requested;
    int result = BuildDecodingTable(c.lengths.data(), (unsigned)c.lengths.size(),
                                    (unsigned)c.lengths.size(), nullptr, nullptr, table.data(),
                                    LITERAL_FAST_BITS, &bits);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    if (result != 0) {
      EXPECT_EQ(table[0], 0xDEADBEEF) << c.name << ": built although refused";
    }
  }
}

TEST(DecodingTable, EntriesOfTheSmallCodes) {
  std::vector<DecodingEntry> table(LITERAL_TABLE_SIZE);
  // No code at all: every pattern of both roots is invalid.
  std::vector<uint16_t> none = Lengths({{30, 0}});
  int bits = 6;
  ASSERT_EQ(BuildDecodingTable(none.data(), 30, 0, nullptr, nullptr, table.data(),
                               DISTANCE_FAST_BITS, &bits),
            0);
  EXPECT_EQ(bits, 0);
  for (unsigned i = 0; i <= FAST_ROOT_SIZE(DISTANCE_FAST_BITS); i++)
    EXPECT_TRUE(table[i] & ENTRY_INVALID) << i;

  // One code of length 1: its symbol at index 0, the other pattern invalid.
  std::vector<uint16_t> one = Lengths({{3, 0}, {1, 1}});
  bits = 7;
  ASSERT_EQ(BuildDecodingTable(one.data(), 4, 4, nullptr, nullptr, table.data(), 0, &bits), 0);
  EXPECT_EQ(table[0], ENTRY_LITERAL | 3u << 16 | 1u << 8 | 1u);
  EXPECT_TRUE(table[1] & ENTRY_INVALID);

  // The fixed distance code with its two unused symbols: extra bits on top
  // of the code's five; the patterns of symbols 30 and 31 are invalid.
  std::vector<uint16_t> fixed = Lengths({{32, 5}});
  std::vector<uint16_t> bases(32), extras(32);
  for (unsigned i = 0; i < 32; i++) bases[i] = (uint16_t)(1000 + i), extras[i] = (uint16_t)(i / 2);
  extras[30] = extras[31] = EXTRA_INVALID;
  bits = 5;
  ASSERT_EQ(BuildDecodingTable(fixed.data(), 32, 0, bases.data(), extras.data(), table.data(),
                               DISTANCE_FAST_BITS, &bits),
            0);
  for (bool fast : {false, true})
    for (unsigned symbol = 0; symbol < 32; symbol++) {
      Found f = LookUpCode(table.data(), DISTANCE_FAST_BITS, bits, fast, symbol, 5, 0x55);
      if (symbol >= 30) {
        EXPECT_FALSE(f.valid) << symbol;
      } else {
        EXPECT_TRUE(f.valid && ENTRY_VALUE(f.entry) == 1000 + symbol && f.bits == 5 &&
                    ENTRY_DROP(f.entry) - ENTRY_CODE_BITS(f.entry) == symbol / 2)
            << symbol;
      }
    }
}

// The careful path reads the input as far as the table widths ask, so they
// are part of the contract: 7-bit root, 1- and 2-bit sub-tables.
TEST(DecodingTable, FixedLiteralCodeUsesOneAndTwoBitSubTables) {
  std::vector<uint16_t> lengths = Lengths({{144, 8}, {112, 9}, {24, 7}, {8, 8}});
  std::vector<uint16_t> bases(31, 0), extras(31, 0);
  for (unsigned i = 0; i < 31; i++) bases[i] = (uint16_t)(3 + i), extras[i] = (uint16_t)(i % 6);
  extras[29] = extras[30] = EXTRA_INVALID;
  std::vector<DecodingEntry> table(LITERAL_TABLE_SIZE);
  int bits = 7;
  ASSERT_EQ(BuildDecodingTable(lengths.data(), 288, 257, bases.data(), extras.data(), table.data(),
                               LITERAL_FAST_BITS, &bits),
            0);
  ASSERT_EQ(bits, 7);
  std::vector<unsigned> l(lengths.begin(), lengths.end());
  std::vector<unsigned> codes = CanonicalCodes(l);
  int links[2] = {0, 0};
  const DecodingEntry* root = table.data() + FAST_ROOT_SIZE(LITERAL_FAST_BITS);
  for (unsigned i = 0; i < 128; i++)
    if (root[i] & ENTRY_LINK) {
      unsigned width = ENTRY_CODE_BITS(root[i]);
      ASSERT_TRUE(width == 1 || width == 2) << "link width " << width;
      EXPECT_EQ(ENTRY_DROP(root[i]), 7u);
      links[width - 1]++;
    }
  EXPECT_EQ(links[0], 76);  // 152 codes of 8 bits, two under each prefix
  EXPECT_EQ(links[1], 28);  // 112 codes of 9 bits, four under each prefix
  // The fast root resolves every code of the fixed code in one step.
  for (unsigned i = 0; i < FAST_ROOT_SIZE(LITERAL_FAST_BITS); i++)
    ASSERT_FALSE(table[i] & ENTRY_LINK) << i;
  for (bool fast : {false, true})
    for (unsigned symbol = 0; symbol < 288; symbol++) {
      for (uint32_t padding : {0u, 0x7Fu}) {
        Found f = LookUpCode(table.data(), LITERAL_FAST_BITS, bits, fast, codes[symbol],
                             lengths[symbol], padding);
        if (symbol >= 286) {
          EXPECT_FALSE(f.valid) << symbol;
          continue;
        }
        ASSERT_TRUE(f.valid) << symbol;
        EXPECT_EQ(f.bits, lengths[symbol]) << symbol;
        if (symbol < 256)
          EXPECT_EQ(f.entry & ~0xFFFu, ENTRY_LITERAL | symbol << 16) << symbol;
        else if (symbol == 256)
          EXPECT_EQ(f.entry & ~0xFFFu, ENTRY_END) << symbol;
        else
          EXPECT_TRUE(ENTRY_VALUE(f.entry) == bases[symbol - 257] &&
                      ENTRY_DROP(f.entry) - ENTRY_CODE_BITS(f.entry) == extras[symbol - 257])
              << symbol;
      }
    }
}

// A random code of `used` codes of at most `max_length` bits, complete
// unless `incomplete` (then one code short), over `count` symbols.
std::vector<unsigned> RandomCode(std::mt19937& rng, unsigned count, unsigned used,
                                 unsigned max_length, bool incomplete) {
  // Split leaves of a code tree until there are `used` of them.
  std::vector<unsigned> leaves = {0};
  while (leaves.size() < used) {
    size_t pick = rng() % leaves.size();
    if (leaves[pick] >= max_length) {
      bool any = false;
      for (unsigned d : leaves) any |= d < max_length;
      if (!any) break;
      continue;
    }
    unsigned depth = ++leaves[pick];
    leaves.push_back(depth);
  }
  if (leaves.size() == 1) leaves[0] = 1;
  if (incomplete && leaves.size() > 2) leaves.pop_back();
  std::vector<unsigned> lengths(count, 0);
  std::vector<unsigned> symbols(count);
  for (unsigned i = 0; i < count; i++) symbols[i] = i;
  std::shuffle(symbols.begin(), symbols.end(), rng);
  for (size_t i = 0; i < leaves.size() && i < count; i++) lengths[symbols[i]] = leaves[i];
  return lengths;
}

// Random complete codes, and the same with one code taken out: every code
// decodes to its symbol with exactly its length, through either root; an
// incomplete code is refused.
TEST(DecodingTable, RandomCodesDecodeEveryCode) {
  std::mt19937 rng(1951);
  std::vector<DecodingEntry> table(LITERAL_TABLE_SIZE);
  for (int round = 0; round < 300; round++) {
    unsigned count = 2 + rng() % 287;
    unsigned max_length = 2 + rng() % 14;
    bool incomplete = round % 3 == 0;
    std::vector<unsigned> lengths = RandomCode(rng, count, 1 + rng() % count, max_length, incomplete);
    unsigned simple = rng() % (count + 1);
    std::vector<uint16_t> bases(count), extras(count), l16(lengths.begin(), lengths.end());
    for (unsigned i = 0; i < count; i++)
      bases[i] = (uint16_t)(rng() % 40000), extras[i] = (uint16_t)(rng() % 14);
    unsigned used = 0, longest = 0;
    uint32_t kraft = 0;  // in units of 2^-16
    for (unsigned s = 0; s < count; s++)
      if (lengths[s]) used++, longest = std::max(longest, lengths[s]), kraft += 65536u >> lengths[s];
    bool single_bit = used == 1 && longest == 1;
    incomplete = kraft < 65536u;
    int bits = round % 2 ? 9 : 6;
    int result = BuildDecodingTable(l16.data(), count, simple, bases.data(), extras.data(),
                                    table.data(), LITERAL_FAST_BITS, &bits);
    ASSERT_EQ(result, incomplete && !single_bit ? 1 : 0) << "round " << round;
    if (result) continue;
    std::vector<unsigned> codes = CanonicalCodes(lengths);
    for (bool fast : {false, true})
      for (unsigned s = 0; s < count; s++) {
        if (!lengths[s]) continue;
        Found f = LookUpCode(table.data(), LITERAL_FAST_BITS, bits, fast, codes[s], lengths[s],
                             (uint32_t)rng());
        ASSERT_TRUE(f.valid) << "round " << round << " symbol " << s;
        ASSERT_EQ(f.bits, lengths[s]) << "round " << round << " symbol " << s;
        if (s < simple) {
          ASSERT_EQ(f.entry & ~0xFFFu, s < 256 ? ENTRY_LITERAL | s << 16 : ENTRY_END);
        } else {
          ASSERT_EQ(ENTRY_VALUE(f.entry), bases[s - simple]);
          ASSERT_EQ(ENTRY_DROP(f.entry) - ENTRY_CODE_BITS(f.entry), extras[s - simple]);
        }
      }
  }
}

// Codes that end two levels below the root: the table between is a full
// root width wide, so that the levels stay root-width steps apart.
TEST(DecodingTable, CodesTwoLevelsBelowTheRoot) {
  std::vector<unsigned> lengths = {1, 2, 3};
  lengths.insert(lengths.end(), 16, 7);
  std::vector<uint16_t> l16(lengths.begin(), lengths.end());
  std::vector<DecodingEntry> table(DISTANCE_TABLE_SIZE);
  int bits = 3;
  ASSERT_EQ(BuildDecodingTable(l16.data(), 19, 19, nullptr, nullptr, table.data(),
                               DISTANCE_FAST_BITS, &bits),
            0);
  std::vector<unsigned> codes = CanonicalCodes(lengths);
  for (bool fast : {false, true})
    for (unsigned s = 0; s < 19; s++) {
      Found f = LookUpCode(table.data(), DISTANCE_FAST_BITS, bits, fast, codes[s], lengths[s], 0);
      EXPECT_TRUE(f.valid && ENTRY_VALUE(f.entry) == s && f.bits == lengths[s]) << s;
    }
}

// The static tables hold the largest codes of each kind: random complete
// codes of nearly every symbol, most of them deep, stay inside the size (a
// guard zone after it shows any entry written beyond).
TEST(DecodingTable, LargestTablesFitTheirArrays) {
  std::mt19937 rng(15);
  struct Kind {
    unsigned count, fast_bits, size;
    int bits;
  } kinds[] = {{286, LITERAL_FAST_BITS, LITERAL_TABLE_SIZE, 9},
               {30, DISTANCE_FAST_BITS, DISTANCE_TABLE_SIZE, 6}};
  for (const Kind& k : kinds) {
    std::vector<uint16_t> bases(k.count, 1), extras(k.count, 0);
    unsigned largest = 0;
    for (int round = 0; round < 400; round++) {
      std::vector<unsigned> lengths = RandomCode(rng, k.count, k.count - rng() % 8, 15, false);
      std::vector<uint16_t> l16(lengths.begin(), lengths.end());
      std::vector<DecodingEntry> table(k.size + 4096, 0xDEADBEEF);
      int bits = k.bits;
      if (BuildDecodingTable(l16.data(), k.count, 0, bases.data(), extras.data(), table.data(),
                             k.fast_bits, &bits) != 0)
        continue;
      unsigned end = (unsigned)table.size();
      while (end && table[end - 1] == 0xDEADBEEF) end--;
      largest = std::max(largest, end);
      ASSERT_LE(end, k.size) << "round " << round;
    }
    EXPECT_GT(largest, FAST_ROOT_SIZE(k.fast_bits) + (1u << k.bits)) << "no sub-tables made";
  }
}

}  // namespace
