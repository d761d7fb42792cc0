// CRC-32: the check values of the ZIP checksum and piecewise updates.
#include <gtest/gtest.h>

#include <string>

#include "archive/crc.h"

// Starts the register at all ones, feeds the text in pieces of `piece` bytes and returns the
// complement. A piece of 0 means one update for the whole text. For example, 5000 bytes in pieces
// of 2048 are fed as 2048, 2048 and 904.
static uint32_t CrcOf(const std::string& text, size_t piece = 0) {
  BuildCrcTable();
  running_crc = 0xFFFFFFFFu;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text.data());
  size_t left = text.size();
  while (left > 0) {
    // A piece of 0, or one at least as large as what is left, takes the rest in a single call.
    size_t n = piece && piece < left ? piece : left;
    UpdateCrc(p, (uint32_t)n);
    p += n;
    left -= n;
  }
  return ~running_crc;
}

TEST(Crc, CheckValues) {
  // With empty text the loop never runs, so the result is ~0xFFFFFFFF, which is 0.
  EXPECT_EQ(CrcOf(""), 0u);
  EXPECT_EQ(CrcOf("abc"), 0x352441C2u);
  EXPECT_EQ(CrcOf("123456789"), 0xCBF43926u);
  EXPECT_EQ(crc_table[1], 0x77073096u);
  EXPECT_EQ(crc_table[128], 0xEDB88320u);
  EXPECT_EQ(crc_table[255], 0x2D02EF8Du);
}

TEST(Crc, PiecesEqualOneUpdate) {
  std::string text;
  for (int i = 0; i < 5000; i++) text += (char)(i * 7 + i / 13);
  uint32_t whole = CrcOf(text);
  for (size_t piece : {1, 3, 2048, 4999}) EXPECT_EQ(CrcOf(text, piece), whole) << piece;
  // A zero-length update with a null pointer must leave any register value untouched.
  running_crc = 0x12345678u;
  UpdateCrc(nullptr, 0);
  EXPECT_EQ(running_crc, 0x12345678u);
}

// Every length and alignment around the 64-byte steps gives the register the
// one-byte step gives.
TEST(Crc, WideStepsEqualByteSteps) {
  BuildCrcTable();
  uint8_t data[400];
  for (int i = 0; i < 400; i++) data[i] = (uint8_t)(i * 151 + (i >> 3));
  // Offsets 0 to 3 move the start across alignments, and lengths 0 to 320 cross each multiple of
  // 64 up to five wide steps.
  for (uint32_t offset = 0; offset < 4; offset++)
    for (uint32_t length = 0; length <= 320; length++) {
      // The seed differs with each length, so each case starts from its own register rather than
      // all ones.
      uint32_t expected = 0x9E3779B9u * (length + 1);
      running_crc = expected;
      // The expected value comes one byte at a time through CrcStep.
      for (uint32_t i = 0; i < length; i++) expected = CrcStep(expected, data[offset + i]);
      UpdateCrc(data + offset, length);
      ASSERT_EQ(running_crc, expected) << offset << " " << length;
    }
}
