// Decoding tables: the builder's results, root widths and entries, lookups of
// every code of random codes, the chain of one build, and running out of memory.
#include <gtest/gtest.h>

#include <random>

#include "inflate/huffman.h"
#include "inflate_support.h"

namespace {

struct Found {
  bool valid;
  unsigned op, value, bits;  // bits: all bits the lookup dropped
};

// The lookup of the table contract, for the code `code` of `length` bits sent
// most significant bit first, followed by `padding` bits.
Found LookUpCode(const DecodingEntry* root, int root_bits, unsigned code, unsigned length,
                 uint32_t padding) {
  uint32_t buffer = 0;
  for (unsigned i = 0; i < length; i++) buffer |= ((code >> (length - 1 - i)) & 1) << i;
  buffer |= padding << length;
  const DecodingEntry* e = root + (buffer & bit_masks[root_bits]);
  unsigned dropped = 0;
  while (e->op > OP_LITERAL) {
    if (e->op == OP_INVALID) return {false, OP_INVALID, 0, dropped};
    dropped += e->bits;
    buffer >>= e->bits;
    e = e->next + (buffer & bit_masks[e->op - 16]);
  }
  return {true, e->op, e->value, dropped + e->bits};
}

int CountTables(DecodingEntry* root) {
  int n = 0;
  for (DecodingEntry* t = root; t; t = (t - 1)->next) n++;
  return n;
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
    bool root;
  } cases[] = {
      {"all lengths zero", Lengths({{19, 0}}), 7, 0, 0, false},
      {"one code of length 1", Lengths({{5, 0}, {1, 1}, {3, 0}}), 7, 0, 1, true},
      {"one code of length 2", Lengths({{1, 2}, {4, 0}}), 7, 1, 2, true},
      {"lengths 1, 1, 1", Lengths({{3, 1}}), 7, 2, 1, false},
      {"fixed distance code", Lengths({{30, 5}}), 5, 1, 5, true},
      {"fixed literal/length code", Lengths({{144, 8}, {112, 9}, {24, 7}, {8, 8}}), 7, 0, 7, true},
      {"width 9 asked, longest code 5", Lengths({{32, 5}}), 9, 0, 5, true},
      {"width 7 asked, shortest code 10", Lengths({{288, 10}}), 7, 1, 10, true},
      {"two codes of length 1", Lengths({{2, 1}}), 9, 0, 1, true},
      {"over-subscribed at the longest length", Lengths({{1, 1}, {3, 2}}), 9, 2, 2, false},
  };
  for (const Case& c : cases) {
    DecodingEntry sentinel[1];
    DecodingEntry* root = sentinel + 0;
    int bits = c.requested;
    int result = BuildDecodingTable(c.lengths.data(), (unsigned)c.lengths.size(),
                                    (unsigned)c.lengths.size(), nullptr, nullptr, &root, &bits);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    if (c.root) {
      EXPECT_NE(root, sentinel) << c.name;
      ReleaseDecodingTable(root);
    } else if (c.result == 2) {
      EXPECT_EQ(root, sentinel) << c.name << ": root set although nothing was built";
    } else {
      EXPECT_EQ(root, nullptr) << c.name;
    }
  }
}

TEST(DecodingTable, EntriesOfTheSmallCodes) {
  // One code of length 1: its symbol at index 0, the other pattern invalid.
  std::vector<uint16_t> one = Lengths({{3, 0}, {1, 1}});
  DecodingEntry* root;
  int bits = 7;
  ASSERT_EQ(BuildDecodingTable(one.data(), 4, 4, nullptr, nullptr, &root, &bits), 0);
  EXPECT_EQ(root[0].op, OP_LITERAL);
  EXPECT_EQ(root[0].value, 3);
  EXPECT_EQ(root[0].bits, 1);
  EXPECT_EQ(root[1].op, OP_INVALID);
  ReleaseDecodingTable(root);

  // The fixed distance code: the patterns of symbols 30 and 31 are invalid.
  std::vector<uint16_t> fixed = Lengths({{30, 5}});
  std::vector<uint16_t> bases(30), extras(30);
  for (unsigned i = 0; i < 30; i++) bases[i] = (uint16_t)(1000 + i), extras[i] = (uint16_t)(i / 2);
  bits = 5;
  ASSERT_EQ(BuildDecodingTable(fixed.data(), 30, 0, bases.data(), extras.data(), &root, &bits), 1);
  EXPECT_EQ(CountTables(root), 1);
  for (unsigned symbol = 0; symbol < 32; symbol++) {
    Found f = LookUpCode(root, bits, symbol, 5, 0);
    if (symbol >= 30) {
      EXPECT_FALSE(f.valid) << symbol;
    } else {
      EXPECT_TRUE(f.valid && f.op == symbol / 2 && f.value == 1000 + symbol && f.bits == 5) << symbol;
    }
  }
  ReleaseDecodingTable(root);
}

TEST(DecodingTable, FixedLiteralCodeUsesOneAndTwoBitSubTables) {
  std::vector<uint16_t> lengths = Lengths({{144, 8}, {112, 9}, {24, 7}, {8, 8}});
  std::vector<uint16_t> bases(31, 0), extras(31, 0);
  for (unsigned i = 0; i < 31; i++) bases[i] = (uint16_t)(3 + i), extras[i] = (uint16_t)(i % 6);
  extras[29] = extras[30] = OP_INVALID;
  DecodingEntry* root;
  int bits = 7;
  ASSERT_EQ(BuildDecodingTable(lengths.data(), 288, 257, bases.data(), extras.data(), &root, &bits), 0);
  ASSERT_EQ(bits, 7);
  std::vector<unsigned> l(lengths.begin(), lengths.end());
  std::vector<unsigned> codes = CanonicalCodes(l);
  int links[2] = {0, 0};
  for (unsigned i = 0; i < 128; i++)
    if (root[i].op > OP_LITERAL && root[i].op != OP_INVALID) {
      ASSERT_TRUE(root[i].op == 17 || root[i].op == 18) << "link op " << (int)root[i].op;
      EXPECT_EQ(root[i].bits, 7);
      links[root[i].op - 17]++;
    }
  EXPECT_EQ(links[0], 76);  // 152 codes of 8 bits, two under each prefix
  EXPECT_EQ(links[1], 28);  // 112 codes of 9 bits, four under each prefix
  EXPECT_EQ(CountTables(root), 1 + 76 + 28);
  for (unsigned symbol = 0; symbol < 288; symbol++) {
    for (uint32_t padding : {0u, 0x7Fu}) {
      Found f = LookUpCode(root, bits, codes[symbol], lengths[symbol], padding);
      if (symbol >= 286) {
        EXPECT_EQ(f.op, (unsigned)OP_INVALID) << symbol;
        continue;
      }
      ASSERT_TRUE(f.valid) << symbol;
      EXPECT_EQ(f.bits, lengths[symbol]) << symbol;
      unsigned op = symbol < 256 ? OP_LITERAL : symbol == 256 ? OP_SIMPLE_HIGH : extras[symbol - 257];
      unsigned value = symbol <= 256 ? symbol : bases[symbol - 257];
      EXPECT_TRUE(f.op == op && f.value == value) << symbol;
    }
  }
  ReleaseDecodingTable(root);
}

// Random complete codes, and the same with one code taken out: every code
// decodes to its symbol with exactly its length; a missing one is invalid.
TEST(DecodingTable, RandomCodesDecodeEveryCode) {
  std::mt19937 rng(1951);
  for (int round = 0; round < 300; round++) {
    unsigned count = 2 + rng() % 287;
    unsigned max_length = 2 + rng() % 15;
    // Split leaves of a code tree until there are `used` of them.
    std::vector<unsigned> leaves = {0};
    unsigned used = 1 + rng() % count;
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
    bool incomplete = round % 3 == 0 && leaves.size() > 2;
    if (incomplete) leaves.pop_back();
    std::vector<unsigned> lengths(count, 0);
    std::vector<unsigned> symbols(count);
    for (unsigned i = 0; i < count; i++) symbols[i] = i;
    std::shuffle(symbols.begin(), symbols.end(), rng);
    for (size_t i = 0; i < leaves.size() && i < count; i++) lengths[symbols[i]] = leaves[i];

    unsigned simple = rng() % (count + 1);
    std::vector<uint16_t> bases(count), extras(count), l16(lengths.begin(), lengths.end());
    for (unsigned i = 0; i < count; i++) bases[i] = (uint16_t)(rng() % 40000), extras[i] = (uint16_t)(rng() % 14);
    DecodingEntry* root = nullptr;
    int bits = 1 + (int)(rng() % 12);
    int result = BuildDecodingTable(l16.data(), count, simple, bases.data(), extras.data(), &root, &bits);
    bool single_bit = leaves.size() == 1 && leaves[0] == 1;
    ASSERT_EQ(result, incomplete && !single_bit ? 1 : 0) << "round " << round;
    std::vector<unsigned> codes = CanonicalCodes(lengths);
    for (unsigned s = 0; s < count; s++) {
      if (!lengths[s]) continue;
      Found f = LookUpCode(root, bits, codes[s], lengths[s], (uint32_t)rng());
      ASSERT_TRUE(f.valid) << "round " << round << " symbol " << s;
      ASSERT_EQ(f.bits, lengths[s]) << "round " << round << " symbol " << s;
      if (s < simple) {
        ASSERT_EQ(f.op, s < 256 ? (unsigned)OP_LITERAL : (unsigned)OP_SIMPLE_HIGH);
        ASSERT_EQ(f.value, s);
      } else {
        ASSERT_EQ(f.op, extras[s - simple]);
        ASSERT_EQ(f.value, bases[s - simple]);
      }
    }
    if (incomplete) {
      // The pattern after the last canonical code belongs to no symbol.
      unsigned longest = 0, last = 0;
      for (unsigned s = 0; s < count; s++)
        if (lengths[s] > longest || (lengths[s] == longest && codes[s] > codes[last]))
          longest = lengths[s], last = s;
      EXPECT_FALSE(LookUpCode(root, bits, codes[last] + 1, longest, 0).valid) << "round " << round;
    }
    ReleaseDecodingTable(root);
  }
}

// Codes that end two levels below the root: the table between is a full
// root width wide, so that the levels stay root-width steps apart.
TEST(DecodingTable, CodesTwoLevelsBelowTheRoot) {
  std::vector<unsigned> lengths = {1, 2, 3};
  lengths.insert(lengths.end(), 16, 7);
  std::vector<uint16_t> l16(lengths.begin(), lengths.end());
  DecodingEntry* root;
  int bits = 3;
  ASSERT_EQ(BuildDecodingTable(l16.data(), 19, 19, nullptr, nullptr, &root, &bits), 0);
  std::vector<unsigned> codes = CanonicalCodes(lengths);
  for (unsigned s = 0; s < 19; s++) {
    Found f = LookUpCode(root, bits, codes[s], lengths[s], 0);
    EXPECT_TRUE(f.valid && f.value == s && f.bits == lengths[s]) << s;
  }
  ReleaseDecodingTable(root);
}

TEST(DecodingTable, ReleasingOneBuildLeavesAnotherIntact) {
  std::vector<uint16_t> lengths = Lengths({{144, 8}, {112, 9}, {24, 7}, {8, 8}});
  DecodingEntry *first, *second;
  int bits1 = 7, bits2 = 7;
  ASSERT_EQ(BuildDecodingTable(lengths.data(), 256, 256, nullptr, nullptr, &first, &bits1), 1);
  ASSERT_EQ(BuildDecodingTable(lengths.data(), 256, 256, nullptr, nullptr, &second, &bits2), 1);
  ReleaseDecodingTable(first);
  ReleaseDecodingTable(nullptr);
  // Under the sanitizers a block of the second build freed with the first
  // would show here; a block left over shows as a leak.
  std::vector<unsigned> l(lengths.begin(), lengths.begin() + 256);
  std::vector<unsigned> codes = CanonicalCodes(l);
  for (unsigned s = 0; s < 256; s++) ASSERT_EQ(LookUpCode(second, bits2, codes[s], l[s], 0).value, s);
  ReleaseDecodingTable(second);
}

TEST(DecodingTable, OutOfMemoryIsFatalAndLeavesNothing) {
  std::vector<uint16_t> lengths = Lengths({{144, 8}, {112, 9}, {24, 7}, {8, 8}});
  for (int nth : {1, 2, 60}) {  // the root, the first sub-table, one further on
    SetUpExtractionState();
    HostFailAllocation(nth);
    DecodingEntry* root = nullptr;
    int bits = 7;
    bool returned = false;
    int code = CatchAbort([&] {
      BuildDecodingTable(lengths.data(), 288, 288, nullptr, nullptr, &root, &bits);
      returned = true;
    });
    HostFailAllocation(0);
    EXPECT_FALSE(returned);
    EXPECT_EQ(code, 2);
    ASSERT_EQ(HostBoxes().size(), 1u);
    EXPECT_EQ(HostBoxes()[0].text, "not enough memory");
    EXPECT_EQ(HostBoxes()[0].title, "Arkivo Self-Extractor");
    EXPECT_EQ(HostBoxes()[0].icon, "error");
    EXPECT_EQ(root, nullptr) << "a released root was left to the caller";
  }
}

}  // namespace
