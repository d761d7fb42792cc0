// Member extraction: methods, the CRC check, buffer-sized members, file
// times, leftover compressed bytes and a write that fails.
#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include "archive/extract.h"
#include "engine_fixture.h"
#include "../support/child.h"

// Adds nothing to EngineTest; the tests below use its fixture state as it is.
class ExtractTest : public EngineTest {};

TEST_F(ExtractTest, CrcMismatchKeepsTheCompleteFile) {
  // A content whose CRC has a leading zero digit, to see all eight digits.
  std::string data;
  // Tries "d0", "d1" and so on until the CRC is below 0x10000000, so its top hex digit is 0 and
  // %08x must print a leading zero that a plain %x would drop.
  for (int i = 0; Crc32(data = "d" + std::to_string(i)) >= 0x10000000u; i++) {
  }
  uint32_t crc = Crc32(data);
  ZipImage image = BuildZip({{.name = "sub/a.txt", .data = data, .bad_crc = true}});
  EXPECT_EQ(RunWalk(image), 2);
  char expected[200];
  // The data's own CRC is the one found and crc + 1 the one it should be, so with bad_crc the
  // builder records the CRC plus one.
  snprintf(expected, sizeof expected,
           "ZIP damaged: file C:\\out\\sub\\a.txt: Bad CRC %08x (should be %08x).  Possible cause: "
           "file transfer error.",
           crc, crc + 1);
  ExpectOneError(expected);
  EXPECT_EQ(Out("sub/a.txt"), data);
  EXPECT_EQ(unzipped_file_count, 1);
  EXPECT_EQ(output_file, 0);
}

TEST_F(ExtractTest, DamagedDeflateDataIsACrcMismatch) {
  std::string data(4000, 'q');
  for (size_t i = 0; i < data.size(); i++) data[i] = (char)(i * 7 % 251);
  ZipImage image = BuildZip({{.name = "z.bin", .data = data, .method = 8}});
  // 30 is the fixed local header and 5 the length of "z.bin", so with no extra field this is byte
  // 20 of the deflate stream.
  size_t at = image.first_header_offset + 30 + 5 + 20;
  // Only the message's start is checked below, since the CRC of whatever the damaged stream
  // inflates to is not fixed here.
  image.bytes[at] = (char)(image.bytes[at] ^ 0x55);
  EXPECT_EQ(RunWalk(image), 2);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_TRUE(HostBoxes()[0].text.starts_with("ZIP damaged: file C:\\out\\z.bin: Bad CRC "));
}

TEST_F(ExtractTest, UnsupportedMethodLeavesAnEmptyFile) {
  fs::create_directory(root / "out");
  WriteHostFile(root / "out" / "m.bin", "previous content");
  overwrite_without_prompting = true;
  // Method 12 without data is an empty file like any other.
  ZipImage image = BuildZip({{.name = "e.bin", .data = "", .method = 12},
                             {.name = "m.bin", .data = "abc", .method = 12}});
  EXPECT_EQ(RunWalk(image), 2);
  // One error only: the empty method-12 member e.bin raises none and is counted, while m.bin
  // raises it and is not.
  ExpectOneError("Unsupported compression method");
  EXPECT_EQ(Out("e.bin"), "");
  EXPECT_TRUE(Exists("out/m.bin"));
  // m.bin ends empty, not with its previous content, though its data was never decoded.
  EXPECT_EQ(Out("m.bin"), "");
  EXPECT_EQ(unzipped_file_count, 1);
}

TEST_F(ExtractTest, BufferSizedMembers) {
  // The flushed column fits full 2048-byte buffers: 5000 stored bytes are 2 × 2048 + 904, so 4096,
  // and 2047 deflated bytes never fill one, so 0.
  struct Case {
    size_t size;
    uint16_t method;
    uint32_t flushed;  // bytes_written: full buffers only
  } cases[] = {{2048, 0, 2048}, {5000, 0, 4096}, {4096, 8, 4096}, {2047, 8, 0}};
  for (const Case& c : cases) {
    std::string data(c.size, 0);
    for (size_t i = 0; i < c.size; i++) data[i] = (char)(i * 31 % 256);
    // bytes_written adds up across runs and out is removed, so each case starts from zero with a
    // fresh file.
    bytes_written = 0;
    fs::remove_all(root / "out");
    ZipImage image = BuildZip({{.name = "m.bin", .data = data, .method = c.method}});
    EXPECT_EQ(RunWalk(image), 0) << c.size;
    EXPECT_EQ(Out("m.bin"), data) << c.size;
    EXPECT_EQ(bytes_written, c.flushed) << c.size;
  }
  EXPECT_TRUE(HostBoxes().empty());
}

// b.txt has flag bit 3, a data descriptor, and its leftover bytes spell a local header signature;
// the walk must still pass over them to c.txt.
TEST_F(ExtractTest, LeftoverCompressedBytesAreSkipped) {
  ZipImage image = BuildZip({
      {.name = "a.txt", .data = std::string(3000, 'a'), .method = 8, .trailing = "JUNK123"},
      {.name = "b.txt", .data = "b", .method = 8, .flags = 8, .trailing = "PK\x03\x04"},
      {.name = "c.txt", .data = "c"},
  });
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(unzipped_file_count, 3);
  EXPECT_EQ(Out("a.txt"), std::string(3000, 'a'));
  EXPECT_EQ(Out("c.txt"), "c");
}

// timegm reads the fields as UTC, so the expected times do not depend on the machine's zone.
static time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return timegm(&t);
}

// No range check, so month 0, month 15 or April 31 reach the extractor as given; 2025-01-01 packs
// to (45 << 9) | (1 << 5) | 1 = 0x5A21.
static uint16_t DosDate(int year, int month, int day) {
  return (uint16_t)(((year - 1980) << 9) | (month << 5) | day);
}

// Out-of-range fields are clamped: time 0xFFFF is hour 31, minute 63, second 62 and becomes
// 23:59:58; month 0 and day 0 become 1, month 15 becomes 12, and a day past the month's end
// becomes its last day, leap years counted.
TEST_F(ExtractTest, FileTimesClampedAndRestored) {
  struct Case {
    uint16_t time, date;
    time_t expected;
  } cases[] = {
      {0x6000, DosDate(2025, 1, 1), Utc(2025, 1, 1, 12, 0, 0)},
      {0xFFFF, DosDate(2025, 1, 1), Utc(2025, 1, 1, 23, 59, 58)},
      {0, DosDate(2025, 0, 0), Utc(2025, 1, 1, 0, 0, 0)},
      {0, DosDate(2025, 15, 10), Utc(2025, 12, 10, 0, 0, 0)},
      {0, DosDate(2001, 2, 30), Utc(2001, 2, 28, 0, 0, 0)},  // no such day: the month's last
      {0, DosDate(2000, 2, 31), Utc(2000, 2, 29, 0, 0, 0)},
      {0, DosDate(2010, 4, 31), Utc(2010, 4, 30, 0, 0, 0)},
      {(uint16_t)((13 << 11) | (61 << 5) | 31), DosDate(2107, 12, 31), Utc(2107, 12, 31, 13, 59, 58)},
  };
  std::vector<ZipMember> members;
  for (size_t i = 0; i < std::size(cases); i++)
    members.push_back({.name = "t" + std::to_string(i), .data = i % 2 ? "x" : "",
                       .time = cases[i].time, .date = cases[i].date});
  EXPECT_EQ(RunWalk(BuildZip(members)), 0);
  for (size_t i = 0; i < std::size(cases); i++) {
    struct stat st;
    ASSERT_EQ(stat((root / "out" / ("t" + std::to_string(i))).c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, cases[i].expected) << i;
    EXPECT_EQ(st.st_atime, cases[i].expected) << i;
  }
}

// Only the part after the last separator is shown, and '/' counts as a separator as well as '\\'.
TEST_F(ExtractTest, StatusShowsTheFileNamePart) {
  char buffer[STATUS_TEXT_SIZE];
  CopyText(output_name, "C:\\Out\\docs\\a.txt", MEMBER_PATH_SIZE);
  FormatMemberStatus(buffer);
  EXPECT_STREQ(buffer, "Unzipping a.txt");
  CopyText(output_name, "C:\\Out/docs/b.txt", MEMBER_PATH_SIZE);
  FormatMemberStatus(buffer);
  EXPECT_STREQ(buffer, "Unzipping b.txt");
}

// A full disk: the write limit of a child process stands for it.
TEST_F(ExtractTest, FailedWriteEndsTheRunAndKeepsEarlierFiles) {
  // 6000 bytes is twice the 3000-byte limit below, so big.bin fails part way while first.txt, at
  // 1000 bytes, fits.
  std::string big(6000, 'b');
  ZipImage image = BuildZip({{.name = "first.txt", .data = std::string(1000, 'f')},
                             {.name = "big.bin", .data = big},
                             {.name = "after.txt", .data = "a"}});
  before_walk = [] {
    // Ignored, SIGXFSZ no longer ends the process, and the write that passes the limit returns an
    // error instead.
    signal(SIGXFSZ, SIG_IGN);
    // RLIMIT_FSIZE caps each file's size, not the total written, so first.txt does not count
    // toward big.bin's 3000 bytes.
    struct rlimit limit = {3000, 3000};
    setrlimit(RLIMIT_FSIZE, &limit);
  };
  fs::path drive = root;
  ChildResult result = RunChild([&] {
    HostMapDrive('C', drive.c_str());
    return RunWalk(image);
  });
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.transcript,
            "box\tnone\tArkivo Self-Extractor\tError writing to C:\\out\\big.bin.  Possible "
            "cause: disk full.\tOK\terror\tok\n");
  EXPECT_EQ(Out("first.txt"), std::string(1000, 'f'));
  // The 3000 bytes written before the failure stay on disk.
  EXPECT_EQ(fs::file_size(root / "out" / "big.bin"), 3000u);
  EXPECT_FALSE(Exists("out/after.txt"));
}
