// CRC-32: tables built at run time. Member data goes sixteen bytes a step
// through fifteen further tables (slicing), the same register as byte by
// byte. Sixteen rather than eight halves the chain of dependent loads per
// byte, which bounds the 32-bit build.
#include "archive/crc.h"

// ARKIVO_TABLE_CRC gives the host the stub's table-only CRC, for tests.
#if defined(__x86_64__) && !defined(ARKIVO_TABLE_CRC)
#define ARKIVO_CLMUL_CRC
#endif

#if defined(ARKIVO_CLMUL_CRC)
#include <cpuid.h>
#include <immintrin.h>
#endif

uint32_t crc_table[256];
uint32_t running_crc;
// crc_slices[k][n]: the register after byte n followed by k + 1 zero bytes;
// crc_slices[15] is crc_table again, so that one register reaches all.
static uint32_t crc_slices[16][256];
#if defined(ARKIVO_CLMUL_CRC)
static bool has_clmul;
#endif

void BuildCrcTable() {
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t r = n;
    for (int k = 0; k < 8; k++) r = (r & 1) ? (r >> 1) ^ 0xEDB88320u : r >> 1;
    crc_table[n] = crc_slices[15][n] = r;
  }
  for (uint32_t n = 0; n < 256; n++) {
    uint32_t r = crc_table[n];
    for (int k = 0; k < 15; k++) {
      r = crc_table[r & 0xFF] ^ (r >> 8);
      crc_slices[k][n] = r;
    }
  }
#if defined(ARKIVO_CLMUL_CRC)
  unsigned a, b, c, d;
  has_clmul = __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
#endif
}

__attribute__((always_inline)) static inline uint32_t LoadLittle32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

#if defined(ARKIVO_CLMUL_CRC)
// Carry-less multiplication folds 64 bytes a step (the same register as the
// tables give); the 64-bit host has it on nearly every processor.
__attribute__((target("pclmul,sse4.1"), always_inline)) static inline __m128i Fold(__m128i x,
                                                                                 __m128i k,
                                                                                 __m128i next) {
  __m128i low = _mm_clmulepi64_si128(x, k, 0x00), high = _mm_clmulepi64_si128(x, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) static uint32_t FoldCrc(uint32_t r, const uint8_t* p,
                                                                 uint32_t blocks) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
  const __m128i low32 = _mm_set_epi64x(0, 0xffffffff);
  const __m128i* in = reinterpret_cast<const __m128i*>(p);
  __m128i x0 = _mm_xor_si128(_mm_loadu_si128(in), _mm_cvtsi32_si128((int)r));
  __m128i x1 = _mm_loadu_si128(in + 1), x2 = _mm_loadu_si128(in + 2), x3 = _mm_loadu_si128(in + 3);
  in += 4;
  for (uint32_t n = 1; n < blocks; n++, in += 4) {
    x0 = Fold(x0, k1k2, _mm_loadu_si128(in));
    x1 = Fold(x1, k1k2, _mm_loadu_si128(in + 1));
    x2 = Fold(x2, k1k2, _mm_loadu_si128(in + 2));
    x3 = Fold(x3, k1k2, _mm_loadu_si128(in + 3));
  }
  x0 = Fold(Fold(Fold(x0, k3k4, x1), k3k4, x2), k3k4, x3);
  // 128 -> 64 bits, then 64 -> 32 with a Barrett reduction.
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(x0, k3k4, 0x10), _mm_srli_si128(x0, 8));
  x0 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x0, low32), k5, 0x00), _mm_srli_si128(x0, 4));
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), poly, 0x00);
  return (uint32_t)_mm_extract_epi32(_mm_xor_si128(x0, t), 1);
}
#endif

void UpdateCrc(const uint8_t* buffer, uint32_t length) {
  uint32_t r = running_crc;
#if defined(ARKIVO_CLMUL_CRC)
  if (has_clmul && length >= 64) {
    r = FoldCrc(r, buffer, length / 64);
    buffer += length & ~63u;
    length &= 63;
  }
#endif
  // The tables through one register: their addresses as constants would
  // each take a relocation in the stub.
  const uint32_t(*t)[256] = crc_slices;
  __asm__("" : "+r"(t));
  while (length >= 16) {
    // Only the first word depends on the register; the other three load
    // and combine meanwhile.
    uint32_t w0 = r ^ LoadLittle32(buffer);
    uint32_t w1 = LoadLittle32(buffer + 4);
    uint32_t w2 = LoadLittle32(buffer + 8);
    uint32_t w3 = LoadLittle32(buffer + 12);
    r = t[6][w2 & 0xFF] ^ t[5][(w2 >> 8) & 0xFF] ^ t[4][(w2 >> 16) & 0xFF] ^ t[3][w2 >> 24] ^
        t[2][w3 & 0xFF] ^ t[1][(w3 >> 8) & 0xFF] ^ t[0][(w3 >> 16) & 0xFF] ^ t[15][w3 >> 24];
    r ^= t[10][w1 & 0xFF] ^ t[9][(w1 >> 8) & 0xFF] ^ t[8][(w1 >> 16) & 0xFF] ^ t[7][w1 >> 24];
    r ^= t[14][w0 & 0xFF] ^ t[13][(w0 >> 8) & 0xFF] ^ t[12][(w0 >> 16) & 0xFF] ^ t[11][w0 >> 24];
    buffer += 16;
    length -= 16;
  }
  while (length--) r = crc_table[(r ^ *buffer++) & 0xFF] ^ (r >> 8);
  running_crc = r;
}
