// SHA-256 (FIPS 180-4): the builder takes two files for copies of each other
// only when their sizes and digests agree.
#include <string.h>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
// ARKIVO_SHA_EXTENSIONS is defined only when building for x86 or x86-64; on other targets only the
// portable Blocks path is compiled.
#define ARKIVO_SHA_EXTENSIONS 1
#endif

#include "tools/sfx_build/builder.h"

namespace {

// The 64 words are added one per round: Blocks indexes them by round, and BlocksWithExtensions
// loads four at a time for each group of four rounds.
const uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Rotates right. Shifting a 32-bit value by 32 is undefined, so n must be between 1 and 31; every
// call here passes a value between 2 and 25.
inline uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// Processes `blocks` whole 64-byte blocks and updates `state` in place. Sha256::Update keeps any
// partial block, so this function never sees one.
void Blocks(uint32_t state[8], const uint8_t* p, size_t blocks) {
  for (; blocks > 0; blocks--, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; i++)
      w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    // Expands the 16 words read from the block to 64. Each new word comes from four earlier ones,
    // at distances 16, 15, 7 and 2.
    for (int i = 16; i < 64; i++) {
      uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; i++) {
      uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The working values are added back into the state, so each block's result depends on every
    // block before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#ifdef ARKIVO_SHA_EXTENSIONS
// The same with the processor's SHA instructions, several times faster. The
// state is kept as the instructions want it: ABEF and CDGH.
__attribute__((target("sha,sse4.1"))) void BlocksWithExtensions(uint32_t state[8], const uint8_t* p,
                                                                  size_t blocks) {
  // This mask reverses the bytes within each 32-bit lane, so the loaded block bytes become
  // big-endian words as in Blocks.
  const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[0]));
  __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&state[4]));
  // 0xB1 swaps adjacent lanes and 0x1B reverses all four. The align and blend that follow pick
  // halves so that abef holds a, b, e, f and cdgh holds c, d, g, h, from the high lane down.
  __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
  __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
  __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
  __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
  for (; blocks > 0; blocks--, p += 64) {
    // The values at the start of the block are kept for the feed-forward after the sixteen groups.
    __m128i saved_abef = abef, saved_cdgh = cdgh;
    __m128i w[4];
    for (int g = 0; g < 4; g++)
      w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), swap);
    // Sixteen groups of four rounds; group g + 4's words replace group g's.
    for (int g = 0; g < 16; g++) {
      // wk is four schedule words plus their four round constants. Each sha256rnds2 call uses only
      // the low two lanes, so the shuffle with 0x0E moves the upper pair down for the second call.
      __m128i wk = _mm_add_epi32(w[g & 3], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * g])));
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      // Forty-eight more words are needed (words 16 to 63), which is twelve groups of four. Groups
      // 12 to 15 only use words that are already computed.
      if (g < 12) {
        __m128i next = _mm_sha256msg1_epu32(w[g & 3], w[(g + 1) & 3]);
        next = _mm_add_epi32(next, _mm_alignr_epi8(w[(g + 3) & 3], w[(g + 2) & 3], 4));
        w[g & 3] = _mm_sha256msg2_epu32(next, w[(g + 3) & 3]);
      }
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, saved_abef);
    cdgh = _mm_add_epi32(cdgh, saved_cdgh);
  }
  // Reverses the setup shuffles, so `state` returns to the a..h order that Blocks and Final use.
  __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
  __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[0]), _mm_blend_epi16(feba, dchg, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(&state[4]), _mm_alignr_epi8(dchg, feba, 8));
}

bool HaveExtensions() {
  unsigned a, b, c, d;
  // The SHA instructions need both the SSE4.1 bit of leaf 1 and the SHA bit of leaf 7.
  // `__get_cpuid` returns 0 when a leaf is not supported, which also gives false here.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

// The processor is checked once, at static initialization; Compress only reads the result.
const bool have_extensions = HaveExtensions();
#endif

void Compress(uint32_t state[8], const uint8_t* p, size_t blocks) {
#ifdef ARKIVO_SHA_EXTENSIONS
  if (have_extensions) return BlocksWithExtensions(state, p, blocks);
#endif
  Blocks(state, p, blocks);
}

}  // namespace

Sha256::Sha256() {
  static const uint32_t start[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                    0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  // Only `state_` is set here; `Final` and `Update` also use `length_` and `used_`.
  memcpy(state_, start, sizeof state_);
}

// Update first tops up a partial block, then compresses whole blocks straight from `p`, then keeps
// the rest. For example, with used_ = 60 and n = 10: 4 bytes complete the block, which is
// compressed; the other 6 bytes are kept, so used_ = 6.
void Sha256::Update(const uint8_t* p, size_t n) {
  length_ += n;
  if (used_ > 0) {
    size_t take = n < 64 - used_ ? n : 64 - used_;
    memcpy(block_ + used_, p, take);
    used_ += take;
    p += take;
    n -= take;
    if (used_ < 64) return;
    Compress(state_, block_, 1);
    used_ = 0;
  }
  // With n below 64 this passes zero blocks, and neither compression loop runs.
  Compress(state_, p, n / 64);
  p += n / 64 * 64;
  n %= 64;
  memcpy(block_, p, n);
  used_ = n;
}

Digest256 Sha256::Final() {
  // The bit count is taken before the padding goes through Update, which adds its own bytes to
  // `length_`.
  uint64_t bits = length_ * 8;
  uint8_t tail[72] = {0x80};
  // The padding (0x80 and then zeros) brings used_ to 56 mod 64, leaving room for the 8 length
  // bytes. For used_ = 10, pad is 46 and 54 bytes finish one block. For used_ = 60, pad is 60 and
  // 68 bytes finish two blocks. The largest case, used_ = 56, needs 64 + 8 = 72 bytes, which is
  // the size of `tail`.
  size_t pad = (used_ < 56 ? 56 : 120) - used_;
  for (int i = 0; i < 8; i++) tail[pad + i] = (uint8_t)(bits >> (56 - 8 * i));
  Update(tail, pad + 8);
  Digest256 d;
  for (int i = 0; i < 8; i++)
    for (int k = 0; k < 4; k++) d[4 * i + k] = (uint8_t)(state_[i] >> (24 - 8 * k));
  return d;
}
