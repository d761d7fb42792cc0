// The deflate decoder: against zlib over many streams and parameters, the
// named corner cases of the format, damaged and truncated streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "inflate_support.h"

namespace {

// Test data of several kinds, made from a seed.
Bytes MakeData(int kind, size_t size, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  out.reserve(size);
  static const char* words[] = {"the ",   "archive ", "member ", "window ", "deflate ", "of ",
                                "and ",   "block ",   "Huffman ", "code\n", "length ", "a ",
                                "stream ", "distance ", "to ",     "is "};
  while (out.size() < size) {
    switch (kind) {
      case 0: {  // text
        const char* w = words[rng() % 16];
        out.insert(out.end(), w, w + strlen(w));
        break;
      }
      case 1:  // incompressible
        out.push_back((uint8_t)rng());
        break;
      case 2: {  // runs and short periods
        unsigned period = 1 + rng() % 7, run = 1 + rng() % 600;
        uint8_t pattern[8];
        for (auto& b : pattern) b = (uint8_t)(rng() % 4);
        for (unsigned i = 0; i < run; i++) out.push_back(pattern[i % period]);
        break;
      }
      default: {  // records: small numbers, repeats at varying distances
        uint32_t v = rng();
        uint8_t record[12] = {(uint8_t)(v & 7), 0, 0, (uint8_t)(v >> 8), 'R', 'E', 'C', 0,
                              (uint8_t)(v >> 16 & 1), 0, 0xFF, (uint8_t)(out.size() >> 10)};
        out.insert(out.end(), record, record + sizeof record);
        if (out.size() > 40000 && v % 5 == 0) {  // a far copy
          size_t from = out.size() - 32768 + (v >> 20) % 1000;
          for (int i = 0; i < 200; i++) out.push_back(out[from + (size_t)i]);
        }
      }
    }
  }
  out.resize(size);
  return out;
}

class Inflate : public ::testing::Test {
 protected:
  void SetUp() override { SetUpExtractionState(); }
};

// Thousands of zlib streams: every level and strategy with several window
// sizes and memory levels on small inputs; sizes around the window, longer
// inputs and a few megabytes with fewer combinations (compressing them is
// what costs). Memory mode for all; every seventh also as a member read from
// a file, with its CRC.
TEST_F(Inflate, MatchesZlibOverLevelsStrategiesAndSizes) {
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  const size_t small_sizes[] = {0, 1, 2, 100, 777, 2047, 2048, 2049, 4095, 4096, 4097};
  int streams = 0, members = 0;
  auto check = [&](const Bytes& data, int level, int strategy, int window_bits, int mem_level) {
    Bytes packed = Deflate(data, level, strategy, window_bits, mem_level);
    Bytes out;
    std::string what = "size " + std::to_string(data.size()) + " level " + std::to_string(level) +
                       " strategy " + std::to_string(strategy) + " window " +
                       std::to_string(window_bits) + " memLevel " + std::to_string(mem_level);
    ASSERT_EQ(InflateInMemory(packed, &out, data.size() + 65536), 0) << what;
    ASSERT_TRUE(out == data) << what;
    if (++streams % 7 == 0) {
      members++;
      ASSERT_EQ(InflateAsMember(packed, &out), 0) << what;
      ASSERT_TRUE(out == data) << what;
      ASSERT_EQ(running_crc, (uint32_t)crc32(0, data.data(), (uInt)data.size())) << what;
    }
  };
  for (int kind = 0; kind < 4; kind++) {
    for (size_t size : small_sizes) {
      Bytes data = MakeData(kind, size, (uint32_t)(size * 7 + (size_t)kind));
      for (int level = 0; level <= 9; level++)
        for (int s = 0; s < 5; s++)
          check(data, level, strategies[s], 9 + (level + s + kind) % 7, 1 + (level * 5 + s) % 9);
    }
    for (size_t size : {32767, 32768, 32769, 200000}) {
      Bytes data = MakeData(kind, size, (uint32_t)(size + (size_t)kind));
      for (int level = 0; level <= 9; level += size > 40000 ? 3 : 1)
        check(data, level, strategies[(level + kind) % 5], 15 - level % 3, 8 + level % 2);
    }
  }
  Bytes big;
  for (int kind = 0; kind < 4; kind++) {
    Bytes part = MakeData(kind, 1 << 20, 99u + (uint32_t)kind);
    big.insert(big.end(), part.begin(), part.end());
  }
  check(big, 6, Z_DEFAULT_STRATEGY, 15, 8);
  check(big, 1, Z_RLE, 15, 9);
  EXPECT_GT(streams, 2000);
  EXPECT_GT(members, 300);
}

// Streams that change block types midway: flushes give empty stored blocks,
// parameter changes switch between stored, fixed and dynamic blocks.
TEST_F(Inflate, MatchesZlibAcrossFlushesAndParameterChanges) {
  Bytes data = MakeData(0, 300000, 7);
  Bytes noise = MakeData(1, 40000, 8);
  data.insert(data.begin() + 100000, noise.begin(), noise.end());
  const int flushes[] = {Z_NO_FLUSH, Z_SYNC_FLUSH, Z_FULL_FLUSH, Z_PARTIAL_FLUSH, Z_BLOCK};
  for (int round = 0; round < 10; round++) {
    z_stream z = {};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes packed(deflateBound(&z, (uLong)data.size()) + 65536);
    z.next_out = packed.data();
    z.avail_out = (uInt)packed.size();
    std::mt19937 rng((uint32_t)round);
    size_t at = 0;
    while (at < data.size()) {
      size_t piece = std::min(data.size() - at, (size_t)(1 + rng() % 30000));
      z.next_in = data.data() + at;
      z.avail_in = (uInt)piece;
      at += piece;
      if (rng() % 3 == 0) deflateParams(&z, (int)(rng() % 10), (int)(rng() % 5));
      ASSERT_NE(deflate(&z, flushes[rng() % 5]), Z_STREAM_ERROR);
    }
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    packed.resize(z.total_out);
    deflateEnd(&z);
    Bytes out;
    ASSERT_TRUE(ZlibInflate(packed, &out) && out == data) << "zlib, round " << round;
    ASSERT_EQ(InflateInMemory(packed, &out, data.size() + 65536), 0) << "round " << round;
    ASSERT_TRUE(out == data) << "round " << round;
  }
}

// ---- hand-made streams ----------------------------------------------------

void StoredBlock(BitWriter& w, bool last, const Bytes& data) {
  w.Bits(last, 1);
  w.Bits(0, 2);
  w.AlignToByte();
  w.Bits((unsigned)data.size(), 16);
  w.Bits(~(unsigned)data.size() & 0xFFFF, 16);
  w.bytes.insert(w.bytes.end(), data.begin(), data.end());
}

// A dynamic block header whose code-length code gives symbols 0-12 four
// bits and 13-18 five (a complete code); the lengths go in one by one.
void DynamicHeader(BitWriter& w, bool last, const std::vector<unsigned>& literal_lengths,
                   const std::vector<unsigned>& distance_lengths) {
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  w.Bits(last, 1);
  w.Bits(2, 2);
  w.Bits((unsigned)literal_lengths.size() - 257, 5);
  w.Bits((unsigned)distance_lengths.size() - 1, 5);
  w.Bits(19 - 4, 4);
  std::vector<unsigned> cl(19);
  for (unsigned s = 0; s < 19; s++) cl[s] = s < 13 ? 4 : 5;
  for (unsigned i = 0; i < 19; i++) w.Bits(cl[order[i]], 3);
  std::vector<unsigned> codes = CanonicalCodes(cl);
  for (unsigned l : literal_lengths) w.Code(codes[l], cl[l]);
  for (unsigned l : distance_lengths) w.Code(codes[l], cl[l]);
}

struct Symbols {
  std::vector<unsigned> lengths, codes;
  explicit Symbols(const std::vector<unsigned>& l) : lengths(l), codes(CanonicalCodes(l)) {}
  void Put(BitWriter& w, unsigned symbol) const { w.Code(codes[symbol], lengths[symbol]); }
};

// A literal/length code: literals 0-254 of 8 bits, 255 and 256 of 9.
std::vector<unsigned> ByteLiteralLengths() {
  std::vector<unsigned> l(257, 8);
  l[255] = l[256] = 9;
  return l;
}

TEST_F(Inflate, NamedCornerCases) {
  struct Case {
    const char* name;
    Bytes stream;
    int result;
    Bytes output;  // checked when the result is 0
  };
  std::vector<Case> cases;
  {
    BitWriter w;  // a stored block of length 0, then the last block
    StoredBlock(w, false, {});
    StoredBlock(w, true, {'a', 'b', 'c'});
    cases.push_back({"stored LEN 0 goes on", w.bytes, 0, {'a', 'b', 'c'}});
  }
  {
    BitWriter w;  // the same after a fixed block, with the next block's bits already taken in
    w.Bits(0, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    w.FixedSymbol(256);
    StoredBlock(w, false, {});
    w.Bits(1, 1);
    w.Bits(1, 2);
    for (int i = 0; i < 30; i++) w.FixedSymbol('b');
    w.FixedSymbol(256);
    Bytes expected(31, 'b');
    expected[0] = 'a';
    cases.push_back({"stored LEN 0 between fixed blocks", w.bytes, 0, expected});
  }
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(0, 2);
    w.AlignToByte();
    w.Bits(3, 16);
    w.Bits(3, 16);
    w.bytes.insert(w.bytes.end(), {'a', 'b', 'c'});
    cases.push_back({"stored NLEN equal to LEN", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // 'x', then length 258 at distance 1
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('x');
    w.FixedSymbol(285);
    w.Code(0, 5);
    w.FixedSymbol(256);
    cases.push_back({"length 258 at distance 1", w.bytes, 0, Bytes(259, 'x')});
  }
  {
    Bytes history = MakeData(1, 32768, 5);
    BitWriter w;  // 32768 stored bytes, then 10 bytes from 32768 back
    StoredBlock(w, false, history);
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol(264);  // length 10
    w.Code(29, 5);
    w.Bits(8191, 13);  // 24577 + 8191 = 32768
    w.FixedSymbol(256);
    Bytes expected = history;
    expected.insert(expected.end(), history.begin(), history.begin() + 10);
    cases.push_back({"distance 32768", w.bytes, 0, expected});
  }
  {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(3, 2);
    w.Bits(0, 16);
    cases.push_back({"block type 3", w.bytes, 2, {}});
  }
  for (unsigned hlit : {30u, 31u}) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(hlit, 5);
    w.Bits(0, 5);
    w.Bits(15, 4);
    w.Bits(0, 32);
    cases.push_back({hlit == 30 ? "HLIT 30" : "HLIT 31", w.bytes, 1, {}});
  }
  for (unsigned symbol : {286u, 287u}) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    w.FixedSymbol(symbol);
    w.Code(0, 5);
    w.FixedSymbol(256);
    cases.push_back({symbol == 286 ? "symbol 286 in a fixed block" : "symbol 287 in a fixed block",
                     w.bytes, 1, {}});
  }
  for (unsigned distance_symbol : {30u, 31u}) {
    BitWriter w;
    w.Bits(1, 1);
    w.Bits(1, 2);
    w.FixedSymbol('a');
    w.FixedSymbol(257);
    w.Code(distance_symbol, 5);
    w.FixedSymbol(256);
    cases.push_back({"distance symbol 30 or 31 in a fixed block", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // only literals; all distance lengths 0
    Symbols lit(ByteLiteralLengths());
    DynamicHeader(w, true, lit.lengths, {0});
    for (char c : std::string("literals only")) lit.Put(w, (uint8_t)c);
    lit.Put(w, 256);
    cases.push_back({"literal-only block with an empty distance code", w.bytes, 0,
                     Bytes{'l', 'i', 't', 'e', 'r', 'a', 'l', 's', ' ', 'o', 'n', 'l', 'y'}});
  }
  {
    BitWriter w;  // a length symbol where the distance code is empty
    Symbols lit(ByteLiteralLengths());
    std::vector<unsigned> lengths = lit.lengths;
    lengths.push_back(9);  // 257
    lengths[254] = 9;      // keeps the code complete
    Symbols lit2(lengths);
    DynamicHeader(w, true, lit2.lengths, {0});
    lit2.Put(w, 'a');
    lit2.Put(w, 257);
    lit2.Put(w, 256);
    w.Bits(0, 16);
    cases.push_back({"a match with an empty distance code", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // every code-length length 0: no code-length code at all
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(15, 4);
    w.Bits(0, 19 * 3);
    w.Bits(0, 32);
    cases.push_back({"no code-length code", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // the literal/length lengths all 0, by repeat codes
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);  // HCLEN 4: symbols 16, 17, 18, 0
    w.Bits(0, 3);
    w.Bits(0, 3);
    w.Bits(1, 3);  // 18: one bit, code 0
    w.Bits(1, 3);  // 0: one bit, code 1
    w.Code(0, 1), w.Bits(138 - 11, 7);
    w.Code(0, 1), w.Bits(119 - 11, 7);  // 257 zeros
    w.Code(1, 1);                        // one distance length of 0
    w.Bits(0, 32);
    cases.push_back({"no literal/length code", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // a repeat that runs past HLIT + HDIST lengths
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);
    w.Bits(0, 3), w.Bits(0, 3), w.Bits(1, 3), w.Bits(1, 3);
    w.Code(0, 1), w.Bits(138 - 11, 7);
    w.Code(0, 1), w.Bits(121 - 11, 7);  // 259 > 258
    w.Bits(0, 32);
    cases.push_back({"repeat past the lengths", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // code-length code over-subscribed: three codes of length 1
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(0, 4);
    w.Bits(1, 3), w.Bits(1, 3), w.Bits(1, 3), w.Bits(0, 3);
    w.Bits(0, 32);
    cases.push_back({"over-subscribed code-length code", w.bytes, 2, {}});
  }
  {
    BitWriter w;  // incomplete literal/length code
    std::vector<unsigned> lengths = ByteLiteralLengths();
    lengths[3] = 0;
    DynamicHeader(w, true, lengths, {1});
    w.Bits(0, 32);
    cases.push_back({"incomplete literal/length code", w.bytes, 1, {}});
  }
  {
    BitWriter w;  // a repeat code 16 first repeats length 0
    w.Bits(1, 1);
    w.Bits(2, 2);
    w.Bits(0, 5);
    w.Bits(0, 5);
    w.Bits(14, 4);  // 18 code-length lengths: all but symbol 1
    std::vector<unsigned> cl(19, 0);
    // 16, 17, 18 and 8, 9: a complete code of lengths 2, 3, 3, 2, 2.
    cl[16] = 2, cl[17] = 3, cl[18] = 3, cl[8] = 2, cl[9] = 2;
    static const unsigned order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (unsigned s : order) w.Bits(cl[s], 3);
    Symbols c(cl);
    c.Put(w, 16), w.Bits(0, 2);  // 3 times "the previous length": 0
    // 3 zeros, then literals 3-143 of 8 bits and 144-255 of 9 bits, 256 of 9.
    for (unsigned s = 3; s < 144; s++) c.Put(w, 8);
    for (unsigned s = 144; s < 257; s++) c.Put(w, 9);
    c.Put(w, 8);  // one distance code... of 8 bits: incomplete, but unused
    // (The literal code is 141/256 + 113/512: not complete; expect result 1
    // at the build, after the repeat was taken.)
    w.Bits(0, 32);
    cases.push_back({"repeat 16 as the first code length", w.bytes, 1, {}});
  }
  for (const Case& c : cases) {
    Bytes out;
    EXPECT_EQ(InflateInMemory(c.stream, &out), c.result) << c.name;
    if (c.result == 0) {
      EXPECT_TRUE(out == c.output) << c.name;
    }
  }
}

// Built so that the stream's last bit is the last bit of its end-of-block
// code, a 1-bit code in a 9-bit root: the lookup needs a byte beyond.
Bytes StreamEndingWithShortCode(Bytes* expected) {
  std::vector<unsigned> lengths(257, 0);
  lengths[256] = 1;
  for (unsigned i = 0; i < 8; i++) lengths['a' + i] = 2 + i;
  lengths['i'] = 9;
  Symbols lit(lengths);
  for (unsigned a_count = 0;; a_count++) {
    BitWriter w;
    DynamicHeader(w, true, lit.lengths, {0});
    expected->clear();
    for (unsigned i = 0; i < a_count; i++) lit.Put(w, 'a'), expected->push_back('a');
    lit.Put(w, 'i'), expected->push_back('i');
    lit.Put(w, 256);
    if (w.used == 0) return w.bytes;
  }
}

// Codes as deep as deflate allows, so that lookups go through sub-tables
// (a second level for distances) and the longest distance code comes with
// 13 extra bits: more than a refilled 32-bit buffer holds with it. Many
// blocks of such symbols, in memory and as a member read 2048 bytes at a
// time, decode as zlib decodes them.
TEST_F(Inflate, DeepCodesThroughSubTablesAndLongDistances) {
  static const unsigned length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,
                                           15, 17, 19, 23, 27, 31, 35, 43, 51,  59,
                                           67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const unsigned distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                             17,   25,   33,   49,   65,   97,    129,   193,
                                             257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                             4097, 6145, 8193, 12289, 16385, 24577};
  std::mt19937 rng(1996);
  // A complete code of `count` lengths up to 15, deepest on the last symbols.
  auto deep_code = [&](unsigned count) {
    std::vector<unsigned> leaves = {0};
    while (leaves.size() < count) {
      size_t pick = leaves.size() - 1 - rng() % std::min<size_t>(leaves.size(), 3);
      if (leaves[pick] >= 15) pick = rng() % leaves.size();
      if (leaves[pick] >= 15) continue;
      leaves.push_back(++leaves[pick]);
    }
    std::sort(leaves.begin(), leaves.end());
    return leaves;
  };
  BitWriter w;
  Bytes expected;
  bool deep_distance_seen = false;
  for (int block = 0; block < 12; block++) {
    Symbols lit(deep_code(286)), dist(deep_code(30));
    deep_distance_seen |= dist.lengths[29] > 12;
    DynamicHeader(w, block == 11, lit.lengths, dist.lengths);
    for (int n = 0; n < 3000; n++) {
      if (expected.size() < 4 || rng() % 5 < 2) {
        unsigned byte = rng() % 256;
        lit.Put(w, byte);
        expected.push_back((uint8_t)byte);
        continue;
      }
      unsigned ls = rng() % 29, le = length_extra[ls], lv = le ? rng() % (1u << le) : 0;
      unsigned length = length_base[ls] + lv;
      if (ls == 28) length = 258;
      // Far distances often: symbols 26-29 carry 12 and 13 extra bits.
      unsigned limit = (unsigned)std::min<size_t>(expected.size(), 32768);
      unsigned distance = rng() % 2 ? limit - rng() % std::min(limit, 64u) : 1 + rng() % std::min(limit, 40u);
      unsigned ds = 29;
      while (distance_base[ds] > distance) ds--;
      unsigned dbase = distance_base[ds], dextra = ds < 4 ? 0 : ds / 2 - 1;
      lit.Put(w, 257 + ls);
      w.Bits(lv, le);
      dist.Put(w, ds);
      w.Bits(distance - dbase, dextra);
      for (unsigned i = 0; i < length; i++) expected.push_back(expected[expected.size() - distance]);
    }
    lit.Put(w, 256);
  }
  ASSERT_TRUE(deep_distance_seen) << "no distance code beyond two root widths";
  Bytes out;
  ASSERT_TRUE(ZlibInflate(w.bytes, &out) && out == expected) << "not a stream zlib takes as meant";
  EXPECT_EQ(InflateInMemory(w.bytes, &out), 0);
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(InflateAsMember(w.bytes, &out), 0);
  EXPECT_TRUE(out == expected);
}

TEST_F(Inflate, LastCodeMayLookBeyondTheEnd) {
  Bytes expected, out;
  Bytes stream = StreamEndingWithShortCode(&expected);
  EXPECT_EQ(InflateInMemory(stream, &out), 0);
  EXPECT_TRUE(out == expected);
  EXPECT_EQ(input_count, 0);
  EXPECT_EQ(InflateAsMember(stream, &out), 0);
  EXPECT_TRUE(out == expected);
  Bytes zlib_out;
  EXPECT_TRUE(ZlibInflate(stream, &zlib_out) && zlib_out == expected);
}

// Every prefix of a stream stops with result 1 as soon as it would use a bit
// it does not have, having written only a prefix of the whole output (or it
// is whole already: padding bits can be cut off).
TEST_F(Inflate, TruncatedStreamsEndWithResultOne) {
  Bytes expected;
  std::vector<std::pair<Bytes, Bytes>> streams;
  Bytes tail_stream = StreamEndingWithShortCode(&expected);
  streams.push_back({tail_stream, expected});
  Bytes text = MakeData(0, 70000, 3), runs = MakeData(2, 5000, 4);
  streams.push_back({Deflate(text, 9), text});
  streams.push_back({Deflate(runs, 1, Z_FIXED), runs});
  streams.push_back({Deflate(MakeData(1, 3000, 5), 0), MakeData(1, 3000, 5)});
  for (const auto& [stream, whole] : streams) {
    size_t step = stream.size() > 4000 ? 97 : 1;
    for (size_t length = 0; length < stream.size(); length += step) {
      Bytes prefix(stream.begin(), stream.begin() + (ptrdiff_t)length), out;
      int result = InflateInMemory(prefix, &out, whole.size() + 65536);
      ASSERT_LE(out.size(), whole.size()) << length;
      ASSERT_TRUE(std::equal(out.begin(), out.end(), whole.begin())) << length;
      if (result == 0)
        ASSERT_EQ(out.size(), whole.size()) << length;
      else
        ASSERT_EQ(result, 1) << "prefix of " << length << " of " << stream.size();
    }
  }
  // As a member too: the reads end at the member's size and nothing runs on.
  Bytes cut(streams[1].first.begin(), streams[1].first.begin() + 10000), out;
  EXPECT_EQ(InflateAsMember(cut, &out), 1);
  EXPECT_LT(out.size(), text.size());
}

TEST_F(Inflate, BytesBehindTheLastBlockAreIgnored) {
  Bytes data = MakeData(3, 50000, 11), out;
  Bytes stream = Deflate(data);
  stream.insert(stream.end(), 100, 0xFF);
  EXPECT_EQ(InflateInMemory(stream, &out), 0);
  EXPECT_TRUE(out == data);
}

// A distance may reach only bytes of the current stream (zlib: "invalid
// distance too far back"), whatever an earlier stream left in the window.
// Short streams take the careful path; a long literal run before the match
// lets the fast path decode it.
TEST_F(Inflate, DistanceBeyondTheStreamSoFarIsBadData) {
  static const unsigned kDistanceBases[30] = {1,    2,    3,    4,    5,    7,     9,     13,
                                              17,   25,   33,   49,   65,   97,    129,   193,
                                              257,  385,  513,  769,  1025, 1537,  2049,  3073,
                                              4097, 6145, 8193, 12289, 16385, 24577};
  struct Case {
    unsigned literals, distance;
    int result;
  };
  const Case cases[] = {{1, 1, 0},   {1, 2, 1},    {5, 5, 0},     {5, 6, 1},
                        {200, 200, 0}, {200, 201, 1}, {200, 1000, 1}};
  Bytes earlier = MakeData(1, 40000, 21), out;
  for (bool after_earlier : {false, true})
    for (const Case& c : cases) {
      if (after_earlier) {
        ASSERT_EQ(InflateInMemory(Deflate(earlier, 0), &out), 0);
      }
      BitWriter w;  // literals, one match of 5, 40 more literals
      w.Bits(1, 1);
      w.Bits(1, 2);
      Bytes expected;
      for (unsigned i = 0; i < c.literals; i++) {
        w.FixedSymbol('a' + i % 26);
        expected.push_back((uint8_t)('a' + i % 26));
      }
      w.FixedSymbol(259);  // length 5
      unsigned code = 0;
      while (code + 1 < 30 && kDistanceBases[code + 1] <= c.distance) code++;
      w.Code(code, 5);
      w.Bits(c.distance - kDistanceBases[code], code < 4 ? 0 : code / 2 - 1);
      for (unsigned i = 0; c.result == 0 && i < 5; i++)
        expected.push_back(expected[expected.size() - c.distance]);
      for (unsigned i = 0; i < 40; i++) {
        w.FixedSymbol('z');
        expected.push_back('z');
      }
      w.FixedSymbol(256);
      std::string what = std::to_string(c.literals) + " bytes, distance " +
                         std::to_string(c.distance) + (after_earlier ? ", after a stream" : "");
      Bytes zlib_out;
      ASSERT_EQ(ZlibInflate(w.bytes, &zlib_out), c.result == 0) << what;
      EXPECT_EQ(InflateInMemory(w.bytes, &out), c.result) << what;
      if (c.result == 0) {
        EXPECT_TRUE(out == expected) << what;
      }
      EXPECT_EQ(InflateAsMember(w.bytes, &out), c.result) << what;
    }
}

// A match in the fixed code: its length symbol and extra bits, then its
// distance code and extra bits.
void FixedMatch(BitWriter& w, unsigned length, unsigned distance) {
  static const unsigned length_bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                            31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned distance_bases[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                              33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                              1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  unsigned s = 28;
  while (length_bases[s] > length) s--;
  w.FixedSymbol(257 + s);
  w.Bits(length - length_bases[s], s < 8 || s == 28 ? 0 : (s - 4) / 4);
  unsigned d = 29;
  while (distance_bases[d] > distance) d--;
  w.Code(d, 5);
  w.Bits(distance - distance_bases[d], d < 4 ? 0 : (d - 2) / 2);
}

// `expected` in stored blocks, then the header of a final fixed block.
static BitWriter StoredThenFixedBlock(const Bytes& expected) {
  BitWriter w;
  for (size_t at = 0; at < expected.size(); at += 65535)
    StoredBlock(w, false, Bytes(expected.begin() + (ptrdiff_t)at,
                                expected.begin() + (ptrdiff_t)std::min(expected.size(), at + 65535)));
  w.Bits(1, 1);
  w.Bits(1, 2);
  return w;
}

// A fixed-code copy, its bytes added to `expected`.
static void CopyInFixedBlock(BitWriter& w, Bytes* expected, unsigned length, unsigned distance) {
  FixedMatch(w, length, distance);
  for (unsigned i = 0; i < length; i++) expected->push_back((*expected)[expected->size() - distance]);
}

// 48 literals and the block's end: enough input behind for the fast loop to
// take all before them.
static void EndFixedBlock(BitWriter& w, Bytes* expected) {
  for (unsigned i = 0; i < 48; i++) {
    w.FixedSymbol(i);
    expected->push_back((uint8_t)i);
  }
  w.FixedSymbol(256);
}

// Copies of every kind (a run, short periods, word and four-word steps, the
// far end of the window) ending at every byte near the window's end, where
// the fast loop hands over to the careful one: then literals, which must
// still wrap the window, a copy from 32768 back, which reads the history
// that the copies ran over past their ends and put back, and more literals.
TEST_F(Inflate, CopiesEndingNearTheWindowsEndKeepTheHistory) {
  const Bytes history = MakeData(1, 2 * 32768 + 64, 11);
  for (unsigned length : {3u, 10u, 40u, 258u})
    for (unsigned distance : {1u, 3u, 8u, 20u, 40u, 32768u})
      for (unsigned end = 2 * 32768 - 40; end <= 2 * 32768 + 4; end++) {
        const size_t prefix = end - length;
        Bytes expected(history.begin(), history.begin() + (ptrdiff_t)prefix);
        BitWriter w = StoredThenFixedBlock(expected);
        CopyInFixedBlock(w, &expected, length, distance);
        for (char c : std::string("literals")) {
          w.FixedSymbol((uint8_t)c);
          expected.push_back((uint8_t)c);
        }
        CopyInFixedBlock(w, &expected, 40, 32768);
        EndFixedBlock(w, &expected);
        Bytes out;
        ASSERT_EQ(InflateInMemory(w.bytes, &out, expected.size() + 65536), 0);
        ASSERT_TRUE(out == expected) << "length " << length << ", distance " << distance
                                     << ", ending " << end - 2 * 32768 << " from the second round's end";
      }
}

// Every short distance (a run, periods shorter than a word that fill by a
// doubling step, overlaps of one to four words copied word by word) with
// lengths around each step, in the middle of the window and right after it
// wrapped, where the source lies at the window's far end.
TEST_F(Inflate, ShortDistancesRepeatTheirPeriod) {
  const Bytes history = MakeData(1, 32768 + 16, 5);
  for (size_t prefix : {size_t(100), size_t(32768), size_t(32769), size_t(32771), size_t(32775)})
    for (unsigned distance = 1; distance <= 40; distance++)
      for (unsigned length : {3u, 5u, 8u, 13u, 17u, 32u, 100u, 258u}) {
        if (distance > prefix) continue;
        Bytes expected(history.begin(), history.begin() + (ptrdiff_t)prefix);
        BitWriter w = StoredThenFixedBlock(expected);
        CopyInFixedBlock(w, &expected, length, distance);
        EndFixedBlock(w, &expected);
        Bytes out;
        ASSERT_EQ(InflateInMemory(w.bytes, &out, expected.size() + 65536), 0);
        ASSERT_TRUE(out == expected) << "length " << length << ", distance " << distance << ", after "
                                     << prefix << " bytes";
      }
}

// A stream of 40000 bytes: 32768 go out during decoding, the rest at the
// end; in normal mode 1088 bytes wait in the output buffer.
TEST_F(Inflate, FlushesTheWindowThroughTheOutputBuffer) {
  Bytes data = MakeData(0, 40000, 9);
  TempFile source("m.bin"), target("o.bin");
  source.Write(Deflate(data));
  archive_file = _lopen(source.windows_path.c_str(), OF_READ);
  output_file = _lcreat(target.windows_path.c_str(), 0);
  compressed_remaining = (uint32_t)Deflate(data).size();
  running_crc = 0xFFFFFFFFu;
  ASSERT_EQ(InflateStream(), 0);
  EXPECT_EQ(bytes_written, 38912u);  // 19 full buffers
  EXPECT_EQ(output_count, 1088);
  EXPECT_TRUE(std::equal(output_buffer, output_buffer + 1088, data.end() - 1088));
  _lclose(archive_file);
  _lclose(output_file);
  archive_file = output_file = 0;
}

}  // namespace
