// The byte source, the output flush and their errors; the cipher steps.
#include <gtest/gtest.h>

#include <map>

#include "archive/decrypt.h"
#include "inflate_support.h"
#include "startup/image.h"

namespace {

// The texts of messages 35 and 36 come from the embedded message table.
bool HaveMessageTexts() { return MessageText(36)[0] != 0; }
#define SKIP_TEXTS_WITHOUT_TABLE() \
  if (!HaveMessageTexts()) GTEST_SKIP() << "no message table in this build: texts not checked"

class Streams : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpExtractionState();
    CopyText(executable_path, "C:\\downloads\\setup.exe", EXECUTABLE_PATH_SIZE);
  }
  void TearDown() override {
    if (archive_file) _lclose(archive_file);
    if (output_file) _lclose(output_file);
    archive_file = output_file = 0;
    encrypted_flag = false;
  }
  // Opens `file` as the archive at `offset`, with a member of `size` bytes there.
  void OpenMember(const TempFile& file, LONG offset, uint32_t size) {
    archive_file = _lopen(file.windows_path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_NE(archive_file, HFILE_ERROR);
    _llseek(archive_file, offset, FILE_BEGIN);
    compressed_remaining = size;
    input_count = 0;
  }
  LONG Position() { return _llseek(archive_file, 0, FILE_CURRENT); }
};

Bytes Counting(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 7 + i / 251);
  return b;
}

// 5000 bytes come as chunks of 2048, 2048 and 904; then the source reports
// the end, keeps the cell and leaves the archive just behind the member.
TEST_F(Streams, ReadsAMemberInChunksAndStopsAtItsEnd) {
  TempFile file("archive.bin");
  Bytes contents = Counting(6000);
  file.Write(contents);
  OpenMember(file, 100, 5000);
  uint16_t cell = 0;
  for (size_t i = 0; i < 5000; i++) {
    ASSERT_EQ(NextInputByte(&cell), 8) << i;
    ASSERT_EQ(cell, contents[100 + i]) << i;
    if (i == 0 || i == 2048 || i == 4096) {
      // A new chunk: what is left of it, and of the member.
      EXPECT_EQ(input_count, i < 4096 ? 2047 : 903) << i;
      EXPECT_EQ(compressed_remaining, i == 0 ? 2952u : i == 2048 ? 904u : 0u) << i;
      EXPECT_EQ(Position(), (LONG)(100 + std::min<size_t>(i + 2048, 5000))) << i;
    }
  }
  uint16_t last = cell;
  for (int again = 0; again < 3; again++) {
    EXPECT_EQ(NextInputByte(&cell), 0);
    EXPECT_EQ(cell, last);
  }
  EXPECT_EQ(Position(), 5100);
  EXPECT_EQ(input_count, 0);
}

TEST_F(Streams, AnEmptyMemberReadsNothing) {
  TempFile file("archive.bin");
  file.Write(Counting(100));
  OpenMember(file, 10, 0);
  uint16_t cell = 0xABCD;
  EXPECT_EQ(NextInputByte(&cell), 0);
  EXPECT_EQ(cell, 0xABCD);
  EXPECT_EQ(Position(), 10);
}

// A member cut short by the end of the file (not spanned): message 36 with
// the program's path, and the code in angle brackets behind it.
TEST_F(Streams, ShortReadEndsWithMessage36AndCode2) {
  TempFile file("archive.bin");
  file.Write(Counting(3000));
  OpenMember(file, 0, 5000);
  uint16_t cell;
  int delivered = 0;
  int code = CatchAbort([&] {
    while (NextInputByte(&cell)) delivered++;
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(delivered, 2048);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].icon, "error");
  EXPECT_EQ(exit_status, EXIT_FAILED);
  SKIP_TEXTS_WITHOUT_TABLE();
  EXPECT_EQ(HostBoxes()[0].text,
            "Error reading C:\\downloads\\setup.exe.  Possible cause: bad disk or file transfer "
            "error. <2>");
}

TEST_F(Streams, ReadErrorCodesAreAppended) {
  for (int c : {1, 9, 14}) {
    HostReset();
    EXPECT_EQ(CatchAbort([&] { ReportReadError(c); }), 2);
    ASSERT_EQ(HostBoxes().size(), 1u);
    std::string tail = " <" + std::to_string(c) + ">";
    const std::string& text = HostBoxes()[0].text;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    if (HaveMessageTexts()) {
      EXPECT_EQ(text.substr(0, 14), "Error reading ");
    }
  }
}

// 4096 bytes by the output rule: two flushes, each checksummed and counted,
// gathered; the end of the member writes them in one piece.
TEST_F(Streams, FullBuffersAreChecksummedCountedAndWrittenTogether) {
  TempFile target("out.bin");
  output_file = _lcreat(target.windows_path.c_str(), 0);
  running_crc = 0xFFFFFFFFu;
  Bytes data = Counting(4096 + 100);
  HostCallCounts before = HostCounts();
  for (size_t i = 0; i < data.size(); i++) {
    *output_cursor++ = data[i];
    if (++output_count == IO_CHUNK) FlushOutput();
  }
  EXPECT_EQ(output_count, 100);
  EXPECT_EQ(bytes_written, 4096u);  // the partial buffer is not counted
  EXPECT_EQ(HostCounts().writes, before.writes);
  FinishOutput();
  EXPECT_EQ(HostCounts().writes, before.writes + 1);
  EXPECT_EQ(output_count, 0);
  EXPECT_EQ(output_cursor, output_buffer);
  EXPECT_EQ(gathered_count, 0u);
  EXPECT_EQ(~running_crc, (uint32_t)crc32(0, data.data(), (uInt)data.size()));
  _lclose(output_file);
  output_file = 0;
  EXPECT_TRUE(target.Read() == data);
}

// Writes of at most 64 KB, in order, whatever the member's size. The queue is
// looked at by the clock: at a run's first buffer, at the first buffer after
// 20 ms have passed since the last look, and once at the end for the rest.
TEST_F(Streams, OutputIsWrittenIn64KBPiecesWithALookEvery20ms) {
  TempFile target("out.bin");
  output_file = _lcreat(target.windows_path.c_str(), 0);
  running_crc = 0xFFFFFFFFu;
  Bytes data = Counting(200000);
  FinishOutput();  // an earlier test's buffers since its last look: looked after now
  HostCallCounts before = HostCounts();
  std::vector<uint32_t> looks;  // bytes counted as written at each look
  HostOnPeek([&](unsigned) { looks.push_back(bytes_written); });
  StartLooks();
  // Before the flush of buffer 10 the clock moves 19 ms, of buffer 20 1 ms
  // more, of buffer 30 25 ms.
  const std::map<int, DWORD> moves = {{10, 19}, {20, 1}, {30, 25}};
  int buffers = 0;
  for (uint8_t b : data) {
    *output_cursor++ = b;
    if (++output_count == IO_CHUNK) {
      auto move = moves.find(++buffers);
      if (move != moves.end()) HostAdvanceClock(move->second);
      FlushOutput();
    }
  }
  FinishOutput();
  HostOnPeek(nullptr);
  _lclose(output_file);
  output_file = 0;
  EXPECT_TRUE(target.Read() == data);
  EXPECT_EQ(HostCounts().writes - before.writes, 4);  // 65536 x 3 and the rest
  // 19 ms bring no look, 20 ms bring one, and the end one for the partial buffer.
  EXPECT_EQ(looks, (std::vector<uint32_t>{2048, 40960, 61440, 198656}));
}

TEST_F(Streams, MeterIsUpdatedOncePer65536Bytes) {
  output_file = _lopen("Z:\\dev\\null", OF_WRITE);
  struct Step {
    int buffers;
    uint32_t last_update;
  } steps[] = {{31, 0}, {1, 65536}, {31, 65536}, {1, 131072}, {40, 196608}};
  for (const Step& s : steps) {
    for (int i = 0; i < s.buffers; i++) {
      output_count = IO_CHUNK;
      FlushOutput();
    }
    EXPECT_EQ(last_meter_update, s.last_update) << bytes_written;
  }
}

// A disk that takes no more: message 35 with the output path, at the write
// of what has gathered.
TEST_F(Streams, FailedWriteEndsWithMessage35) {
  output_file = _lopen("Z:\\dev\\full", OF_WRITE);
  ASSERT_NE(output_file, HFILE_ERROR);
  CopyText(output_name, "C:\\out\\docs\\a.txt", MEMBER_PATH_SIZE);
  output_count = IO_CHUNK;
  EXPECT_EQ(CatchAbort([] { FlushOutput(); }), 0);
  EXPECT_EQ(CatchAbort([] { FinishOutput(); }), 2);
  ASSERT_EQ(HostBoxes().size(), 1u);
  if (HaveMessageTexts()) {
    EXPECT_EQ(HostBoxes()[0].text,
              "Error writing to C:\\out\\docs\\a.txt.  Possible cause: disk full.");
  }
  // A short count is as bad as a failure.
  HostReset();
  gathered_count = 100;
  EXPECT_EQ(CatchAbort([] { CheckWrite(99); }), 2);
  EXPECT_EQ(HostBoxes().size(), 1u);
  HostReset();
  gathered_count = 100;
  EXPECT_EQ(CatchAbort([] { CheckWrite(100); }), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(gathered_count, 0u);
}

TEST_F(Streams, MemoryModeOnlyMovesBytes) {
  Bytes data = Counting(10000), out;
  encrypted_flag = true;  // never applies to bytes in memory
  bytes_written = 7;
  ASSERT_EQ(InflateInMemory(Deflate(data), &out, data.size() + 100), 0);
  EXPECT_TRUE(out == data);
  EXPECT_EQ(bytes_written, 7u);
}

TEST_F(Streams, PercentWritten) {
  struct Case {
    uint32_t total, written;
    uint16_t percent;
  } cases[] = {
      {100000000u, 50003968u, 50}, {0, 12345, 0},          {4000000000u, 3999999999u, 99},
      {4000000000u, 4000000000u, 100}, {2048, 2048, 100}, {300, 1, 0},
  };
  for (const Case& c : cases) {
    build_parameters.total_size = c.total;
    bytes_written = c.written;
    EXPECT_EQ(PercentWritten(), c.percent) << c.total << " " << c.written;
  }
  build_parameters.total_size = 0;
}

// A member encrypted by Info-ZIP's zip -P: the 12-byte header checks out
// against the time's high byte (bit 3 is set), and the data decrypts.
TEST_F(Streams, DecryptsInfoZipEncryption) {
  const uint8_t stored[72] = {
      0x3e, 0x96, 0x58, 0x6a, 0xc1, 0xe8, 0x24, 0xcc, 0xbb, 0x3f, 0xe4, 0x3f, 0xef, 0x09, 0x9f,
      0x4f, 0x1b, 0xa4, 0x08, 0xeb, 0xda, 0x83, 0xbb, 0x8c, 0x42, 0xd0, 0x86, 0x7b, 0x43, 0x9e,
      0x47, 0xe5, 0x7c, 0x29, 0x4c, 0x51, 0x4e, 0xb8, 0xba, 0x28, 0x49, 0x4c, 0x05, 0x5d, 0xbb,
      0x84, 0xf6, 0xe1, 0x92, 0x51, 0xdc, 0x97, 0x99, 0xb7, 0xcb, 0xdd, 0x20, 0x95, 0x46, 0x66,
      0x6f, 0x06, 0xc8, 0xc4, 0xae, 0x6a, 0xe7, 0x64, 0x82, 0xbf, 0x37, 0x12};
  const char* plain = "Hello, Arkivo! The quick brown fox jumps over the lazy dog.\n";
  InitKeys("p\xc3\xa4ssw\xc3\xb6rd");  // the password's bytes as typed
  uint8_t header_byte = 0;
  for (int i = 0; i < 12; i++) {
    header_byte = (uint8_t)(stored[i] ^ DecryptByte());
    UpdateKeys(header_byte);
  }
  EXPECT_EQ(header_byte, 0x04);
  TempFile file("archive.bin");
  file.Write(Bytes(stored + 12, stored + 72));
  OpenMember(file, 0, 60);
  encrypted_flag = true;
  std::string got;
  uint16_t cell;
  while (NextInputByte(&cell)) got += (char)cell;
  EXPECT_EQ(got, plain);
}

// The keys run on from chunk to chunk.
TEST_F(Streams, DecryptionCarriesAcrossChunks) {
  Bytes data = Counting(5000), cipher(data.size());
  InitKeys("secret");
  for (size_t i = 0; i < data.size(); i++) {
    cipher[i] = (uint8_t)(data[i] ^ DecryptByte());
    UpdateKeys(data[i]);
  }
  TempFile file("archive.bin");
  file.Write(cipher);
  OpenMember(file, 0, 5000);
  InitKeys("secret");
  encrypted_flag = true;
  Bytes got;
  uint16_t cell;
  while (NextInputByte(&cell)) got.push_back((uint8_t)cell);
  EXPECT_TRUE(got == data);
}

}  // namespace
