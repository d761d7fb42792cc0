// The image checks: each operation on small crafted files, then whole images
// made by the builder and damaged in one place, run by arkivo-sfx-host.
#include <gtest/gtest.h>

#include <functional>

#include "archive/crc.h"
#include "archive/state.h"
#include "image_support.h"
#include "platform/host/host.h"
#include "startup/startup.h"

using namespace image_test;

// The build marker, copied into build_parameters by SetUp and written twice into CrcFile.
static const uint8_t marker_bytes[8] = BUILD_MARKER_BYTES;

// Runs `op` under an abort point: 0 when it returned, else the jump's code.
static int Guarded(void (*op)()) {
  // ARM_ABORT_POINT gives 0 on the first pass and the jump's code when the code under test aborts,
  // so op runs only on the first pass. The point is disarmed on both paths before this frame ends.
  AbortPoint ap;
  int code = ARM_ABORT_POINT(ap);
  if (code == 0) op();
  DisarmAbortPoint(ap);
  return code;
}

// The form a refused image takes in these tests: exactly one box, with this text, the error icon,
// no owner and the product title.
static bool OneBox(const std::string& text) {
  return HostBoxes().size() == 1 && HostBoxes()[0].text == text && HostBoxes()[0].icon == "error" &&
         !HostBoxes()[0].owned && HostBoxes()[0].title == PRODUCT_TITLE;
}

// Resets the host recorder and the program's globals before each test, and closes the archive and
// frees the prompt after it. Tests that loop over cases call TearDown and SetUp themselves, so
// each case starts fresh.
class ImageOperations : public ::testing::Test {
 protected:
  Scratch dir;
  // Buffers that custom_caption and info_text point at while the test runs. TearDown clears those
  // pointers again.
  char caption[CUSTOM_CAPTION_SIZE];
  char info[INFO_TEXT_SIZE];

  // The CRC table is built before any CRC check runs. build_parameters is zeroed except for the
  // marker, so there are no flags or offsets until a case sets them.
  void SetUp() override {
    HostReset();
    BuildCrcTable();
    memset(&build_parameters, 0, sizeof build_parameters);
    memcpy(build_parameters.marker, marker_bytes, 8);
    memset(caption, 0, sizeof caption);
    memset(info, 0, sizeof info);
    custom_caption = caption;
    info_text = info;
    // Cleared so a refused header can be seen to leave the places empty.
    destination_folder[0] = header_text[0] = 0;
    exit_status = 0;
  }
  void TearDown() override {
    if (archive_file) _lclose(archive_file);
    archive_file = 0;
    if (startup_prompt) LocalFree(startup_prompt);
    startup_prompt = nullptr;
    custom_caption = info_text = nullptr;
    // Lifts any allocation failure a case armed, so it cannot reach the next case or test.
    HostFailAllocation(0);
  }
  // The file becomes the running executable and the open archive.
  void Open(const Bytes& file) {
    // The file is written as image.exe, its host path is turned into the Windows form, and that
    // form is stored as executable_path. It is then opened read-only with writes denied.
    std::string path = dir / "image.exe";
    WriteBytes(path, file);
    std::string windows = HostPathToWindows(path);
    CopyText(executable_path, windows.c_str(), EXECUTABLE_PATH_SIZE);
    archive_file = _lopen(windows.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
    // A failed ASSERT here ends only Open. The calling test goes on, and its later checks fail
    // against archive_file.
    ASSERT_GT(archive_file, 0);
  }
};

TEST_F(ImageOperations, HeaderStringsFillTheirPlacesOrAreRefused) {
  // The header holds five NUL-terminated strings in this order: folder, text, prompt, caption,
  // info. A null folder marks the full-header case, and a null prompt means startup_prompt stays
  // unset.
  struct Case {
    const char* what;
    std::string header;
    uint32_t flags;
    bool corrupt;
    const char *folder, *text, *prompt, *caption, *info;  // prompt null: none
  };
  auto s = [](size_t n, char c) { return std::string(n, c); };
  std::string z(1, '\0');
  // Each string at the longest length the cases accept: 260+103+513+64+311 characters plus five
  // terminators, 1256 bytes. The "1257 bytes" case makes the info string one byte longer.
  std::string full = s(260, 'f') + z + s(103, 't') + z + s(513, 'p') + z + s(64, 'c') + z + s(311, 'i') + z;
  Case cases[] = {
      {"five strings", "C:\\Out" + z + "text" + z + "Go on?" + z + "Cap" + z + "Info" + z,
       BF_CUSTOM_CAPTION, false, "C:\\Out", "text", "Go on?", "Cap", "Info"},
      {"caption ignored without its flag", "a" + z + "b" + z + "c" + z + "Cap" + z + "e" + z, 0, false,
       "a", "b", "c", "", "e"},
      {"five empty strings", s(5, '\0'), BF_CUSTOM_CAPTION, false, "", "", nullptr, "", ""},
      {"bytes behind the fifth string", "a" + z + z + z + z + "e" + z + "junk", 0, false, "a", "", nullptr,
       "", "e"},
      {"every place full, 1256 bytes", full, BF_CUSTOM_CAPTION, false, nullptr, nullptr, nullptr, nullptr,
       nullptr},
      {"1257 bytes", full.substr(0, full.size() - 1) + "i" + z, 0, true},
      {"four terminators", "a" + z + "b" + z + "c" + z + "d" + z + "e", 0, true},
      {"folder of 261", s(261, 'f') + s(5, '\0'), 0, true},
      {"text of 104", z + s(104, 't') + s(4, '\0'), 0, true},
      {"prompt of 514", z + z + s(514, 'p') + s(3, '\0'), 0, true},
      {"caption of 65", z + z + z + s(65, 'c') + z + z, BF_CUSTOM_CAPTION, true},
      {"info of 512", s(4, '\0') + s(512, 'i') + z, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Closes the previous case's file and frees its prompt, then restores the empty places.
    TearDown();
    SetUp();
    // A terminator just past the header must not count.
    std::string text = std::string(100, 'x') + c.header + '\0';
    Bytes file(text.begin(), text.end());
    Open(file);
    build_parameters.flags = c.flags;
    build_parameters.header_offset = 100;
    // The header spans [100, 100+size), and first_header_offset marks where it ends.
    build_parameters.first_header_offset = 100 + (uint32_t)c.header.size();
    // 2 is the jump code for a refused header.
    int code = Guarded(ReadHeaderStrings);
    if (c.corrupt) {
      EXPECT_EQ(code, 2);
      EXPECT_TRUE(OneBox(header_corrupt_text));
      EXPECT_STREQ(destination_folder, "");
      EXPECT_EQ(startup_prompt, nullptr);
      continue;
    }
    ASSERT_EQ(code, 0);
    EXPECT_TRUE(HostBoxes().empty());
    // The full header is compared by building each expected string from its length.
    if (!c.folder) {  // the full header
      EXPECT_EQ(std::string(destination_folder), s(260, 'f'));
      EXPECT_EQ(std::string(header_text), s(103, 't'));
      EXPECT_EQ(std::string(startup_prompt), s(513, 'p'));
      EXPECT_EQ(std::string(custom_caption), s(64, 'c'));
      EXPECT_EQ(std::string(info_text), s(311, 'i'));
      continue;
    }
    EXPECT_STREQ(destination_folder, c.folder);
    EXPECT_STREQ(header_text, c.text);
    if (c.prompt)
      EXPECT_STREQ(startup_prompt, c.prompt);
    else
      EXPECT_EQ(startup_prompt, nullptr);
    EXPECT_STREQ(custom_caption, c.caption);
    EXPECT_STREQ(info_text, c.info);
  }
}

TEST_F(ImageOperations, HeaderPositionsOutsideTheFile) {
  std::string header = std::string("dest") + '\0' + '\0' + '\0' + '\0' + "info" + '\0';
  std::string text = std::string(100, 'x') + header;
  Bytes file(text.begin(), text.end());
  Open(file);

  // No header: the places keep what they held.
  CopyText(destination_folder, "kept", DESTINATION_FOLDER_SIZE);
  // header_offset is 0 from SetUp, so there is no header, and destination_folder keeps "kept" with
  // no box shown.
  EXPECT_EQ(Guarded(ReadHeaderStrings), 0);
  EXPECT_STREQ(destination_folder, "kept");
  EXPECT_TRUE(HostBoxes().empty());

  // Each pair lies outside the 113-byte file or runs backward: the end is before the start (99),
  // or zero, or past the file end, or near 2^31. Each case must be refused with one corrupt-header
  // box.
  struct Case {
    uint32_t header, first;
  } cases[] = {{100, 99}, {100, 0}, {(uint32_t)file.size() - 3, (uint32_t)file.size() + 10},
               {0x80000000u, 0x80000010u}};
  for (const Case& c : cases) {
    // Clears earlier boxes so OneBox sees only this case's box.
    HostReset();
    build_parameters.header_offset = c.header;
    build_parameters.first_header_offset = c.first;
    EXPECT_EQ(Guarded(ReadHeaderStrings), 2) << c.header << " " << c.first;
    EXPECT_TRUE(OneBox(header_corrupt_text));
  }
}

// A small file shaped like an image: DOS header pointing at 0x80, the block
// at 0x100, a second copy of the marker at 0x140.
static Bytes CrcFile() {
  // Fixed filler, so expected CRCs can be computed ahead. 0x3C holds the PE offset, and 0x80+248 =
  // 0x178 is where the headers end in these cases.
  Bytes file(512);
  for (size_t i = 0; i < file.size(); i++) file[i] = (uint8_t)(i * 31 + 7);
  PutLong(file, 0x3C, 0x80);
  std::copy(marker_bytes, marker_bytes + 8, file.begin() + 0x100);
  std::copy(marker_bytes, marker_bytes + 8, file.begin() + 0x140);
  return file;
}

// Takes a copy, zeroes each 4-byte field, and returns the CRC of bytes [start, length). 0x108 is
// the field 8 bytes after the marker at 0x100.
static uint32_t CrcWithZeroed(Bytes file, std::vector<size_t> fields, size_t start, size_t length) {
  for (size_t f : fields) PutLong(file, f, 0);
  return (uint32_t)crc32(0, file.data() + start, (uInt)(length - start));
}

TEST_F(ImageOperations, ImageCrc) {
  const uint32_t length = 400;
  Bytes file = CrcFile();
  // Expected CRC with only the first marker's field zeroed. Zeroing the second copy's field as
  // well gives a different CRC, which must be refused.
  uint32_t good = CrcWithZeroed(file, {0x108}, 0, length);
  // CRC from 0x178, the first byte after the PE headers. It is paired with BF_CRC_SKIPS_HEADERS,
  // where a byte at 0x90 may change but the section table at 0x178 may not.
  uint32_t skipping = CrcWithZeroed(file, {0x108}, 0x80 + 248, length);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    uint32_t flags, length, expected;
    bool fail_allocation, corrupt;
  } cases[] = {
      {"matches", nullptr, 0, length, good, false, false},
      {"differs", nullptr, 0, length, good ^ 1, false, true},
      {"both markers' fields zeroed", nullptr, 0, length, CrcWithZeroed(file, {0x108, 0x148}, 0, length),
       false, true},
      {"a byte behind the range", [](Bytes& f) { f[450] ^= 1; }, 0, length, good, false, false},
      {"a byte inside the range", [](Bytes& f) { f[399] ^= 1; }, 0, length, good, false, true},
      {"length 0", nullptr, 0, 0, 0, false, true},
      {"longer than the file", nullptr, 0, 600, CrcWithZeroed(file, {0x108}, 0, 512), false, true},
      {"marker not whole in range", nullptr, 0, 0x107, (uint32_t)crc32(0, file.data(), 0x107), false, true},
      {"no memory for the copy", nullptr, 0, length, good, true, true},
      {"PE headers left out", [](Bytes& f) { f[0x90] ^= 1; }, BF_CRC_SKIPS_HEADERS, length, skipping, false,
       false},
      {"left out, section table changed", [](Bytes& f) { f[0x178] ^= 1; }, BF_CRC_SKIPS_HEADERS, length,
       skipping, false, true},
      {"section table at the end", [](Bytes& f) { PutLong(f, 0x3C, 400 - 248); }, BF_CRC_SKIPS_HEADERS,
       length, 0, false, true},
      {"PE offset wraps", [](Bytes& f) { PutLong(f, 0x3C, 0xFFFFFFF0u); }, BF_CRC_SKIPS_HEADERS, length,
       0, false, true},
  };
  // Cases go as follows. Byte 450 lies beyond length 400 and is ignored. Length 0x107 stops one
  // byte short of the marker at 0x100..0x107. A PE offset of 152 puts the section table at 400,
  // the end of the range. 0xFFFFFFF0+248 wraps in 32 bits.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Bytes changed = file;
    if (c.change) c.change(changed);
    Open(changed);
    build_parameters.flags = c.flags;
    if (c.fail_allocation) HostFailAllocation(1);
    // The lambda must convert to a plain function pointer for Guarded, so it captures nothing, and
    // the arguments pass through statics.
    static uint32_t length_arg, expected_arg;
    length_arg = c.length;
    expected_arg = c.expected;
    int code = Guarded([] { CheckImageCrc(length_arg, expected_arg); });
    HostFailAllocation(0);
    EXPECT_EQ(code, c.corrupt ? 2 : 0);
    if (c.corrupt)
      EXPECT_TRUE(OneBox(header_corrupt_text));
    else
      EXPECT_TRUE(HostBoxes().empty());
  }
}

// The end-record signature is at 60 and a local-header signature at 70. Only 60 is accepted: 61 is
// misaligned, 70 holds the wrong signature, 98 leaves 2 of 4 bytes, and the last two lie past the
// end.
TEST_F(ImageOperations, EndRecordProbe) {
  Bytes file(100, 'x');
  const uint8_t end[4] = {'P', 0x4B, 0x05, 0x06};
  std::copy(end, end + 4, file.begin() + 60);
  file[70] = 'P', file[71] = 0x4B, file[72] = 0x03, file[73] = 0x04;
  Open(file);
  struct Case {
    uint32_t offset;
    bool fails;
  } cases[] = {{60, false}, {61, true}, {70, true}, {98, true}, {1000, true}, {0x80000000u, true}};
  for (const Case& c : cases) {
    HostReset();
    build_parameters.end_record_offset = c.offset;
    EXPECT_EQ(Guarded(ProbeEndRecord), c.fails ? 2 : 0) << c.offset;
    EXPECT_EQ(HostBoxes().size(), c.fails ? 1u : 0u) << c.offset;
    if (c.fails && !HostBoxes().empty()) {
      EXPECT_EQ(HostBoxes()[0].icon, "error");
      // A failed probe reports an error box whose text differs from the corrupt-header text.
      EXPECT_NE(HostBoxes()[0].text, header_corrupt_text);
    }
  }
}

TEST_F(ImageOperations, EntryPointCheck) {
  // 248 bytes of PE headers at 0x80, with 0x1234 at offset 40. That is the optional header's
  // entry-point field (4 signature + 20 file-header + 16). Cutting one byte, or moving the PE
  // offset outside the file, makes CheckEntryPoint false.
  Bytes file(0x80 + 248, 0);
  PutLong(file, 0x3C, 0x80);
  PutLong(file, 0x80 + 40, 0x1234);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> change;
    uint32_t entry_point;
    bool fail_allocation, same;
  } cases[] = {
      {"equal", nullptr, 0x1234, false, true},
      {"differs", nullptr, 0x1235, false, false},
      {"PE header cut short", [](Bytes& f) { f.resize(0x80 + 247); }, 0x1234, false, false},
      {"PE offset past the end", [](Bytes& f) { PutLong(f, 0x3C, 0x1000); }, 0, false, false},
      {"PE offset negative", [](Bytes& f) { PutLong(f, 0x3C, 0xFFFFFFFFu); }, 0, false, false},
      {"shorter than a DOS header", [](Bytes& f) { f.resize(63); }, 0, false, false},
      {"no memory", nullptr, 0x1234, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes changed = file;
    if (c.change) c.change(changed);
    Open(changed);
    build_parameters.entry_point = c.entry_point;
    if (c.fail_allocation) HostFailAllocation(1);
    EXPECT_EQ(CheckEntryPoint(), c.same);
    HostFailAllocation(0);
    // Open does not close a previous handle, and TearDown runs once for the whole loop, so each
    // case closes its own file.
    _lclose(archive_file);
    archive_file = 0;
  }
  // With the path pointing at no file, a matching entry point still gives false.
  CopyText(executable_path, "Z:\\no\\such\\file.exe", EXECUTABLE_PATH_SIZE);
  build_parameters.entry_point = 0x1234;
  EXPECT_FALSE(CheckEntryPoint());
}

// ---- whole images through arkivo-sfx-host ----

class HostImages : public ::testing::Test {
 protected:
  // Static so the three images are built once for the suite and shared by its tests.
  static Scratch* dir;
  static Bytes plain, skipping, prompting;

  static void SetUpTestSuite() {
    dir = new Scratch;
    // A nested folder, an empty folder, a 4000-line file and a small file.
    Outcome made = Shell(*dir,
                       "mkdir -p sample/docs/empty && seq 1 4000 > sample/docs/numbers.txt && "
                       "echo hello > sample/readme.txt && (cd sample && zip -qr ../sample.zip .)");
    ASSERT_EQ(made.status, 0) << made.err;
    std::string build = Quote(Bin("arkivo-sfx-build")) + " sample.zip ";
    // plain and prompting pass --crc-covers-headers and skipping does not. The "headers skipped"
    // cases below use skipping.
    ASSERT_EQ(Shell(*dir, build + "-o plain.exe --info 'Sample info' --crc-covers-headers").status, 0);
    ASSERT_EQ(Shell(*dir, build + "-o skipping.exe --info 'Sample info'").status, 0);
    ASSERT_EQ(Shell(*dir, build + "-o prompting.exe --prompt 'Proceed?' --caption Cap --prompt-asks "
                                  "--crc-covers-headers").status,
              0);
    plain = ReadBytes(*dir / "plain.exe");
    skipping = ReadBytes(*dir / "skipping.exe");
    prompting = ReadBytes(*dir / "prompting.exe");
  }
  static void TearDownTestSuite() { delete dir; }

  struct Result {
    int status;
    std::vector<std::vector<std::string>> boxes;
    std::string exit_line;
  };
  // Runs the host with --no-unzip, so a run ends at start-up. Output is split into tab fields, box
  // lines are kept in order, and the last exit line is kept. The assertions read a box as: 1
  // "none", 2 title, 3 text, 4 buttons, 5 icon, 6 answer.
  static Result RunImage(const Bytes& image, const std::string& arguments,
                         const std::string& options = "") {
    WriteBytes(*dir / "case.exe", image);
    // The user closes the main dialog: these cases end at start-up.
    Outcome o = Shell(*dir, Quote(Bin("arkivo-sfx-host")) + " --no-unzip " + options + " case.exe " +
                                arguments);
    Result r{o.status, {}, ""};
    std::stringstream lines(o.out);
    std::string line;
    while (std::getline(lines, line)) {
      std::vector<std::string> fields;
      std::stringstream f(line);
      std::string field;
      while (std::getline(f, field, '\t')) fields.push_back(field);
      if (!fields.empty() && fields[0] == "box") r.boxes.push_back(fields);
      if (!fields.empty() && fields[0] == "exit") r.exit_line = line;
    }
    return r;
  }
};
Scratch* HostImages::dir;
Bytes HostImages::plain, HostImages::skipping, HostImages::prompting;

// PASSES means no box and exit 0. INFO_BOX means one info box and exit 0. CORRUPT means an error
// box with header_corrupt_text and exit 2. ERROR_BOX means an error box with other text and exit
// 2.
enum Expect { PASSES, CORRUPT, ERROR_BOX, INFO_BOX };

TEST_F(HostImages, OneDamageEach) {
  auto block = [](const Bytes& image) { return Block(image); };
  auto field = [](const Bytes& image, size_t offset) { return BlockAt(image) + offset; };
  // Section-table offset 20 is the first section's PointerToRawData, so this flips a byte 16 bytes
  // into that section's data.
  auto stub_byte = [](Bytes& i) { i[Long(i, SectionTable(i) + 20) + 16] ^= 0x01; };
  struct Case {
    const char* what;
    const Bytes* image;
    std::function<void(Bytes&)> change;
    const char* arguments;
    Expect expect;
    std::string info;
  } cases[] = {
      {"untouched", &plain, nullptr, "", PASSES},
      {"untouched, -info", &plain, nullptr, "-info", INFO_BOX, "Sample info"},
      {"stub code", &plain, stub_byte, "", CORRUPT},
      {"section table", &plain, [](Bytes& i) { i[SectionTable(i) + 1] ^= 0x01; }, "", CORRUPT},
      {"payload section header", &skipping,
       [](Bytes& i) { i[SectionTable(i) + 40 * (Word(i, PeOffset(i) + 6) - 1) + 16] ^= 0x01; }, "", CORRUPT},
      {"header strings", &plain, [&](Bytes& i) { i[block(i).first_header_offset - 3] ^= 0x01; }, "",
       CORRUPT},
      {"PE optional header", &plain, [](Bytes& i) { i[PeOffset(i) + 24 + 64] ^= 0xFF; }, "", CORRUPT},
      {"PE optional header, headers skipped", &skipping, [](Bytes& i) { i[PeOffset(i) + 24 + 64] ^= 0xFF; },
       "", PASSES},
      {"DOS header, headers skipped", &skipping, [](Bytes& i) { i[0x20] ^= 0xFF; }, "", PASSES},
      {"stub code, headers skipped", &skipping, stub_byte, "", CORRUPT},
      {"ZIP data", &plain,
       [&](Bytes& i) { i[(block(i).first_header_offset + block(i).end_record_offset) / 2] ^= 0x55; }, "",
       PASSES},
      {"first local header", &plain, [&](Bytes& i) { i[block(i).first_header_offset] ^= 0x55; }, "", PASSES},
      {"cut inside the archive", &plain, [&](Bytes& i) { i.resize(block(i).first_header_offset + 60); }, "",
       ERROR_BOX},
      {"cut inside the end record", &plain, [&](Bytes& i) { i.resize(block(i).end_record_offset + 3); }, "",
       ERROR_BOX},
      {"image CRC 0, stub changed", &plain,
       [&](Bytes& i) {
         // The image CRC field is zeroed, and the changed stub byte then passes.
         PutLong(i, field(i, 8), 0);
         stub_byte(i);
       },
       "", PASSES},
      {"end record offset 0, cut short", &plain,
       [&](Bytes& i) {
         // With end_record_offset 0, an image cut inside the archive passes.
         PutLong(i, field(i, offsetof(BuildParameterBlock, end_record_offset)), 0);
         Reseal(i);
         i.resize(block(i).first_header_offset + 60);
       },
       "", PASSES},
      {"header offset 0", &plain,
       [&](Bytes& i) {
         // With header_offset 0, -info shows a box with empty text.
         PutLong(i, field(i, offsetof(BuildParameterBlock, header_offset)), 0);
         Reseal(i);
       },
       "-info", INFO_BOX, ""},
      {"entry point patched", &plain,
       [](Bytes& i) {
         // Moves the optional header's entry point by 0x10. This gives an error box without the
         // corrupt-header text.
         PutLong(i, PeOffset(i) + 24 + 16, Long(i, PeOffset(i) + 24 + 16) + 0x10);
         Reseal(i);
       },
       "", ERROR_BOX},
      {"incomplete", &plain,
       [&](Bytes& i) {
         // complete_word 0 gives an error box without the corrupt-header text.
         PutWord(i, field(i, offsetof(BuildParameterBlock, complete_word)), 0);
         Reseal(i);
       },
       "", ERROR_BOX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes image = *c.image;
    if (c.change) c.change(image);
    Result r = RunImage(image, c.arguments);
    // A failure must show in both the process status and the printed exit line.
    bool fails = c.expect == CORRUPT || c.expect == ERROR_BOX;
    EXPECT_EQ(r.status, fails ? 2 : 0);
    EXPECT_EQ(r.exit_line, fails ? "exit\t2" : "exit\t0");
    if (c.expect == PASSES) {
      EXPECT_TRUE(r.boxes.empty());
      continue;
    }
    ASSERT_EQ(r.boxes.size(), 1u);
    const std::vector<std::string>& box = r.boxes[0];
    ASSERT_EQ(box.size(), 7u);
    EXPECT_EQ(box[1], "none");
    EXPECT_EQ(box[2], PRODUCT_TITLE);
    EXPECT_EQ(box[4], "OK");
    EXPECT_EQ(box[6], "ok");
    if (c.expect == INFO_BOX) {
      EXPECT_EQ(box[3], c.info);
      EXPECT_EQ(box[5], "none");
    } else {
      EXPECT_EQ(box[5], "error");
      if (c.expect == CORRUPT)
        EXPECT_EQ(box[3], header_corrupt_text);
      else
        EXPECT_NE(box[3], header_corrupt_text);
    }
  }
}

TEST_F(HostImages, PromptAndCaptionFromTheHeader) {
  // Prompt and caption from the header: one YESNO box titled "Cap" reading "Proceed?", and exit 0
  // after the answer.
  Result asked = RunImage(prompting, "");
  ASSERT_EQ(asked.boxes.size(), 1u);
  EXPECT_EQ(asked.boxes[0][2], "Cap");
  EXPECT_EQ(asked.boxes[0][3], "Proceed?");
  EXPECT_EQ(asked.boxes[0][4], "YESNO");
  EXPECT_EQ(asked.status, 0);

  // The fourth string stays unused without the custom-caption flag.
  Bytes image = prompting;
  size_t flags = BlockAt(image) + offsetof(BuildParameterBlock, flags);
  // Clearing BF_CUSTOM_CAPTION puts the product title back on the prompt. The answer field then
  // records the "no" given by --answer.
  PutLong(image, flags, Long(image, flags) & ~BF_CUSTOM_CAPTION);
  Reseal(image);
  Result plain_title = RunImage(image, "", "--answer no");
  ASSERT_EQ(plain_title.boxes.size(), 1u);
  EXPECT_EQ(plain_title.boxes[0][2], PRODUCT_TITLE);
  EXPECT_EQ(plain_title.boxes[0][6], "no");
}
