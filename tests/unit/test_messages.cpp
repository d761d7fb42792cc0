// The embedded message table and the dialog templates: the decoded texts, the
// two templates parsed back control by control, the guard bytes, the OEM
// conversion and the formatting of the texts with placeholders.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/state.h"
#include "platform/host/host.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// ---- Dialog templates, read back ------------------------------------------

struct ParsedControl {
  uint32_t style = 0, ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t id = 0;
  std::string class_name;  // "#128" style for an ordinal
  std::string text;
  uint16_t extra = 0;
};

struct ParsedTemplate {
  uint32_t style = 0, ex_style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t menu = 0, window_class = 0, point_size = 0;
  std::string title, face;
  std::vector<ParsedControl> controls;
  size_t size = 0;  // bytes up to the end of the last control
  bool ok = false;
};

// Little-endian cursor over at most n bytes. A read that would pass n sets bad and yields 0
// instead of reading outside. Because bad is never cleared, one short read fails the whole parse.
struct Reader {
  const uint8_t* p;
  size_t n, at = 0;
  bool bad = false;
  uint16_t Word() {
    if (at + 2 > n) {
      bad = true;
      return 0;
    }
    // Low byte first: the bytes 34 12 give 0x1234.
    uint16_t v = uint16_t(p[at] | (p[at + 1] << 8));
    at += 2;
    return v;
  }
  uint32_t Long() {
    // The low word is read in its own statement so the two Word calls happen in a fixed order.
    // Inside one expression their order would be unspecified.
    uint32_t lo = Word();
    return lo | (uint32_t(Word()) << 16);
  }
  // A 16-bit string; every character must be 7-bit.
  std::string Text() {
    std::string s;
    // Stops at the NUL word or after a failed read. A character above 0x7F sets bad but is still
    // appended, and the loop ends at the next check.
    for (uint16_t c; (c = Word()) != 0 && !bad;) {
      if (c > 0x7F) bad = true;
      s += char(c);
    }
    return s;
  }
  // An ordinal (0xFFFF, number) or a string.
  std::string ClassOrText() {
    // The marker is tested on the raw bytes before anything is consumed, so a plain string is left
    // whole for Text. For example, FF FF 80 00 reads as "#128".
    if (at + 2 <= n && p[at] == 0xFF && p[at + 1] == 0xFF) {
      Word();
      return "#" + std::to_string(Word());
    }
    return Text();
  }
};

// Reads the header, title, point size and face in that order, then count controls, each starting
// on a multiple of 4 counted from bytes. size records where reading stopped, so a caller can
// compare it with the expected template length.
ParsedTemplate ParseTemplate(const uint8_t* bytes, size_t limit) {
  ParsedTemplate t;
  Reader r{bytes, limit};
  t.style = r.Long();
  t.ex_style = r.Long();
  uint16_t count = r.Word();
  t.x = int16_t(r.Word());
  t.y = int16_t(r.Word());
  t.cx = int16_t(r.Word());
  t.cy = int16_t(r.Word());
  t.menu = r.Word();
  t.window_class = r.Word();
  t.title = r.Text();
  t.point_size = r.Word();
  t.face = r.Text();
  // A failed read ends the loop early, so a truncated template gives fewer controls and ok false.
  for (uint16_t i = 0; i < count && !r.bad; i++) {
    // Rounds up to a multiple of 4: an offset of 37 becomes 40, and 40 stays 40.
    r.at = (r.at + 3) & ~size_t(3);
    ParsedControl c;
    c.style = r.Long();
    c.ex_style = r.Long();
    c.x = int16_t(r.Word());
    c.y = int16_t(r.Word());
    c.cx = int16_t(r.Word());
    c.cy = int16_t(r.Word());
    c.id = r.Word();
    c.class_name = r.ClassOrText();
    c.text = r.ClassOrText();
    // The word after the control text; ExpectTemplate requires it to be 0.
    c.extra = r.Word();
    t.controls.push_back(c);
  }
  // size is the offset just past the last control's final word, so it counts no trailing bytes.
  t.size = r.at;
  t.ok = !r.bad;
  return t;
}

struct ExpectedControl {
  uint16_t id;
  const char* class_name;
  const char* text;
  uint32_t style;
  int16_t x, y, cx, cy;
};

// Holds both templates to the same header (style, no extended style, no menu or class, 8-point
// face) and compares the controls in order. The ASSERTs on ok and on the control count return
// early, so the loop never indexes past the parsed controls.
void ExpectTemplate(const ParsedTemplate& t, const char* title, int16_t x, int16_t y, int16_t cx,
                    int16_t cy, const std::vector<ExpectedControl>& controls) {
  ASSERT_TRUE(t.ok);
  EXPECT_EQ(t.style, 0x90C800C4u);
  EXPECT_EQ(t.ex_style, 0u);
  EXPECT_EQ(t.x, x);
  EXPECT_EQ(t.y, y);
  EXPECT_EQ(t.cx, cx);
  EXPECT_EQ(t.cy, cy);
  EXPECT_EQ(t.menu, 0);
  EXPECT_EQ(t.window_class, 0);
  EXPECT_EQ(t.title, title);
  EXPECT_EQ(t.point_size, 8);
  EXPECT_EQ(t.face, "MS Sans Serif");
  ASSERT_EQ(t.controls.size(), controls.size());
  for (size_t i = 0; i < controls.size(); i++) {
    const ParsedControl& got = t.controls[i];
    const ExpectedControl& want = controls[i];
    // Failure messages name the control by its id.
    SCOPED_TRACE("control " + std::to_string(want.id));
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.class_name, want.class_name);
    EXPECT_EQ(got.text, want.text);
    EXPECT_EQ(got.style, want.style);
    EXPECT_EQ(got.ex_style, 0u);
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.cx, want.cx);
    EXPECT_EQ(got.cy, want.cy);
    EXPECT_EQ(got.extra, 0);
  }
}

// ---- Stored forms of the tests' own ------------------------------------------

Bytes RawDeflate(const Bytes& input) {
  // A windowBits of -15 gives raw deflate, with no zlib header or checksum, matching the stored
  // streams.
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound is the worst case for this input, and 16 bytes of slack are added, so a single
  // Z_FINISH call completes the stream.
  Bytes out(deflateBound(&z, uLong(input.size())) + 16);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  // Keeps only the bytes deflate produced.
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Writes v little-endian at b[at..at+3]; the caller must already have sized b. For example,
// 0x11223344 is written as 44 33 22 11.
void PutLong(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

// A stored form built here from an inflated table, laid out and sealed as
// the stub expects it.
struct TestStore {
  // After Seal or CopyOfEmbedded, store.bytes points into this vector's buffer, so bytes must not
  // grow after sealing.
  Bytes bytes;
  MessageStore store{};
};

// The CRC-32 runs over the whole stored form and then continues over the four lengths as 16
// little-endian bytes. Changing any byte or any length therefore changes crc. Seal must come after
// every length is set.
void Seal(TestStore& t) {
  t.store.bytes = t.bytes.data();
  t.store.length = uint32_t(t.bytes.size());
  Bytes lengths(16);
  PutLong(lengths, 0, t.store.length);
  PutLong(lengths, 4, t.store.message_stream_length);
  PutLong(lengths, 8, t.store.password_stream_offset);
  PutLong(lengths, 12, t.store.password_stream_length);
  uLong crc = crc32(0, t.bytes.data(), uInt(t.bytes.size()));
  t.store.crc = uint32_t(crc32(crc, lengths.data(), uInt(lengths.size())));
}

// Builds the layout: zeroed offset entries up to MESSAGE_STREAM_OFFSET, then the raw-deflated
// table, then the raw-deflated password. The only entry set is the one at index MESSAGE_COUNT,
// which holds texts_length as the template's offset; every other offset stays 0.
TestStore MakeStore(const Bytes& table, uint32_t texts_length, const Bytes& password) {
  TestStore t;
  t.bytes.assign(MESSAGE_STREAM_OFFSET, 0);
  PutLong(t.bytes, 4 * MESSAGE_COUNT, texts_length);
  Bytes stream = RawDeflate(table);
  t.bytes.insert(t.bytes.end(), stream.begin(), stream.end());
  while (t.bytes.size() % 4) t.bytes.push_back(0);
  t.store.message_stream_length = uint32_t(stream.size());
  t.store.password_stream_offset = uint32_t(t.bytes.size());
  Bytes pw = RawDeflate(password);
  t.bytes.insert(t.bytes.end(), pw.begin(), pw.end());
  t.store.password_stream_length = uint32_t(pw.size());
  Seal(t);
  return t;
}

// A copy of the generated stored form, to damage.
TestStore CopyOfEmbedded() {
  // Copies the bytes together with the generator's lengths and crc, then points bytes at the copy
  // so damage touches only the copy. Any later change goes unsealed and no longer matches crc.
  TestStore t;
  t.bytes.assign(embedded_messages.bytes, embedded_messages.bytes + embedded_messages.length);
  t.store = embedded_messages;
  t.store.bytes = t.bytes.data();
  return t;
}

// ---- Running under an abort point -------------------------------------------

const MessageStore* store_under_test;
uint8_t* password_work;

void DecodeStoreUnderTest() { DecodeMessageTableFrom(store_under_test); }
void InflatePasswordUnderTest() { InflatePasswordTemplateFrom(store_under_test, password_work); }

// The jump's code, or 0 when `body` returned.
int UnderAbortPoint(void (*body)()) {
  // ARM_ABORT_POINT yields 0 when armed and a nonzero code when an abort comes back here. The body
  // therefore runs only on the 0 path.
  AbortPoint point;
  int code = ARM_ABORT_POINT(point);
  if (code == 0) body();
  // Disarmed whether the body returned or aborted.
  DisarmAbortPoint(point);
  return code;
}

class Messages : public ::testing::Test {
 protected:
  // The decoding buffers stay for the whole test process, as other suites
  // keep them; every test here starts without a table and decodes its own.
  void SetUp() override {
    HostReset();
    BuildCrcTable();
    // Allocated zero-filled only once and kept for later tests.
    if (!window) window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
    if (!input_buffer || !output_buffer) AllocateDecodingBuffers();
    ASSERT_TRUE(window && input_buffer && output_buffer);
    ReleaseTable();
  }
  void TearDown() override { ReleaseTable(); }
  static void ReleaseTable() {
    // GlobalHandle maps the table pointer back to the block that holds it, and that block is
    // freed. Nulling message_table lets Decode's null check and the next decode start from no
    // table.
    if (message_table) GlobalFree(GlobalHandle(message_table));
    message_table = nullptr;
  }
  // Decodes `store`; true when it was accepted. A refusal must be exactly
  // one header-corrupt box with the error icon.
  static bool Decode(const MessageStore& store) {
    // Counting boxes before and after tells a silent acceptance from a refusal, which must add
    // exactly one box.
    size_t boxes = HostBoxes().size();
    store_under_test = &store;
    int code = UnderAbortPoint(DecodeStoreUnderTest);
    if (code == 0) {
      EXPECT_EQ(HostBoxes().size(), boxes);
      return true;
    }
    // A refusal must arrive through the abort point with code 2.
    EXPECT_EQ(code, 2);
    EXPECT_EQ(HostBoxes().size(), boxes + 1);
    // Guarded so back() is never read when the box count is already wrong.
    if (HostBoxes().size() == boxes + 1) {
      const HostBox& box = HostBoxes().back();
      EXPECT_EQ(box.text, header_corrupt_text);
      EXPECT_EQ(box.title, PRODUCT_TITLE);
      EXPECT_EQ(box.icon, "error");
    }
    EXPECT_EQ(message_table, nullptr);
    return false;
  }
};

// The texts as the table gives them; 27, 40, 43 and 44 are checked apart.
const struct {
  // number is the index passed to MessageText. The list is not contiguous, so the check below
  // matches entries by number, not by position.
  int number;
  const char* text;
} kTexts[] = {
    {0, "This is an incomplete self-extractor;\nplease re-create the file and try again."},
    {1, "Please insert disk %d in drive %s."},
    {2, "Please insert last disk of set in drive %s."},
    {3, "No disk or invalid disk in drive.\nPlease insert disk number %d."},
    {4, "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number %d."},
    {5, "No password specified"},
    {6, "Incorrect password specified"},
    {7, "NOAUTO"},
    {8, "Setup"},
    {9, "AUTO"},
    {10, "This 32-bit self-extracting Zip file requires Windows 95, 98 or NT"},
    {11, "Abort unzip operation?"},
    {12, "File %s is in use by the system.  Skipping ..."},
    {13, "Unzip Aborted"},
    {14, "Error %d running command %s"},
    {15, "Error changing to \"Unzip To\" folder"},
    {16, "File %s already exists.  Overwrite file?"},
    {17, "No folder specified."},
    {18, "\\TEMP"},
    {19, "This file is intended for use under Windows 95, 98, or a system with compatible long filename support.\nOn the version of Windows you are currently running, any long filenames will probably be truncated and improper operation may result.\n\nContinue anyway?"},
    {20, "TEMP="},
    {21, "%d file(s) unzipped successfully"},
    {22, "To unzip all files in %s to the specified folder press the Unzip button."},
    {23, "Arkivo"},
    {24, "extensions"},
    {25, "When &done unzipping open: "},
    {26, ""},
    {28, "Can't create output file: %s"},
    {29, "Unsupported compression method"},
    {30, "ZIP damaged: file %s: Bad CRC %08lx (should be %08lx).  Possible cause: file transfer error."},
    {31, "Invalid ZIP header.  Possible cause: file transfer error."},
    {32, "Could not create \"%s\" - unzip operation cancelled."},
    {33, "Error in folder name specfied on the command line."},
    {34, "Unzipping %s"},
    {35, "Error writing to %s.  Possible cause: disk full."},
    {36, "Error reading %s.  Possible cause: bad disk or file transfer error."},
    {37, "I/O error on file.  Possible cause: file transfer error."},
    {38, "To unzip all files in %s press the \"Unzip\" button. Files will be unzipped to the folder specified in the \"Unzip To Folder\" field. This folder will be created if it does not exist.\n\nYou can also unzip this file with a standard zip utility like Arkivo or PKUNZIP."},
    {39, "Zip file is damaged, truncated, or has been changed since it was created.   If you downloaded this file, try downloading again."},
    {41, ""},
    {42, ""},
    {45, "Drive %s is not a valid drive, unzip operation cancelled."},
    {46, "Cannot use command file %s\nWindows does not have a program associated to run with it."},
    {47, "TMP="},
    {48, "Unzip to Folder:"},
    {49, "TEMP"},
    {50, "Zip contains filenames longer than are allowed by\nWindows. Arkivo Self-Extractor cannot process this\nZip file."},
    {51, "this self-extractor file"},
};

// If s is shorter than prefix, compare sees only s and reports a mismatch, so a short string never
// passes.
bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.compare(0, prefix.size(), prefix) == 0;
}

TEST_F(Messages, DecodedTextsAreTheTable) {
  ASSERT_TRUE(Decode(embedded_messages));
  // A successful decode must leave memory_mode off and input_cursor null.
  EXPECT_FALSE(memory_mode);
  EXPECT_EQ(input_cursor, nullptr);

  for (const auto& expected : kTexts)
    EXPECT_STREQ(MessageText(expected.number), expected.text) << "message " << expected.number;

  std::string m27 = MessageText(27), m40 = MessageText(40), m43 = MessageText(43);
  EXPECT_TRUE(StartsWith(m27, "Arkivo not found on your system.\n\n")) << m27;
  // m27 must be longer than its checked prefix: the prefix alone is well under 60 bytes.
  EXPECT_GT(m27.size(), 60u);
  EXPECT_NE(m27.find("evaluation"), std::string::npos) << m27;
  EXPECT_TRUE(StartsWith(m40, "This self-extracting Zip file was created by\n\nArkivo Self-Extractor"))
      << m40;
  EXPECT_TRUE(StartsWith(m43, "This self-extracting Zip file was created by\nArkivo Self-Extractor"))
      << m43;
  // Message 44 compares equal in content to message 43.
  EXPECT_STREQ(MessageText(44), m43.c_str());

  // The texts follow one another from offset 0, each after the previous NUL;
  // entry 52, the template's offset, is their total length.
  uint32_t at = 0;
  // A running sum in which each offset is the previous one plus strlen plus 1. For example,
  // message 7, "NOAUTO", takes 7 bytes, so message 8 starts 7 bytes after it.
  for (int n = 0; n < MESSAGE_COUNT; n++) {
    EXPECT_EQ(MessageOffset(n), at) << "message " << n;
    at += uint32_t(std::strlen(MessageText(n))) + 1;
  }
  EXPECT_EQ(MessageOffset(52), at);
  // The template's aligned copy of 1024 bytes stays inside the block.
  EXPECT_LE(MessageOffset(52) + MAIN_TEMPLATE_COPY_SIZE, uint32_t(MESSAGE_TABLE_SIZE));
}

TEST_F(Messages, MainTemplateIsMessage52Unconverted) {
  ASSERT_TRUE(Decode(embedded_messages));
  // The template is reached through the offset entry for 52, like any text, and read as raw bytes.
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(MessageText(52));
  // Its style bytes lie above 0x7F; the OEM conversion would have changed them.
  ParsedTemplate t = ParseTemplate(bytes, MAIN_TEMPLATE_SIZE);
  ExpectTemplate(t, "", 94, 23, 230, 114,
                 {
                     {101, "#130", "", 0x50020080, 6, 6, 162, 24},
                     {105, "#130", "Unzip to &folder: ", 0x50020000, 6, 32, 74, 8},
                     {106, "#129", "", 0x50810080, 6, 40, 108, 12},
                     {115, "#128", "&Browse...", 0x50010000, 118, 39, 50, 14},
                     {102, "#128", "&Overwrite files without prompting", 0x50010003, 6, 56, 161, 10},
                     {111, "#128", "", 0x50010003, 6, 70, 166, 10},
                     {1, "#128", "&Unzip", 0x50010001, 174, 6, 50, 14},
                     {113, "#128", "Run &Arkivo", 0x50010000, 174, 24, 50, 14},
                     {2, "#128", "&Close", 0x50010000, 174, 42, 50, 14},
                     {112, "#128", "&About", 0x50010000, 174, 60, 50, 14},
                     {104, "#128", "&Help", 0x50010000, 174, 78, 50, 14},
                     {103, "#130", "", 0x50020080, 17, 82, 153, 8},
                     {109, "#130", "", 0x50020081, 0, 101, 230, 8},
                     {201, "meter", "", 0x50800000, 6, 98, 218, 12},
                 });
  // Parsing must stop exactly at MAIN_TEMPLATE_SIZE, so no stray bytes sit inside the counted
  // length.
  EXPECT_EQ(t.size, size_t(MAIN_TEMPLATE_SIZE));
  // Eight zero bytes follow the template, and the inflated table ends there.
  uint32_t end = MessageOffset(52) + MAIN_TEMPLATE_SIZE;
  for (uint32_t i = end; i < MESSAGE_TABLE_LIMIT; i++) ASSERT_EQ(message_table[i], 0) << i;
}

TEST_F(Messages, PasswordTemplate) {
  // Zeroed so the bytes past the template can be checked afterwards.
  Bytes work(PASSWORD_WORK_SIZE, 0);
  password_work = work.data();
  store_under_test = &embedded_messages;
  // 0 means the inflate returned without aborting.
  ASSERT_EQ(UnderAbortPoint(InflatePasswordUnderTest), 0);
  EXPECT_FALSE(memory_mode);
  EXPECT_EQ(input_cursor, nullptr);
  EXPECT_EQ(output_cursor, nullptr);
  ParsedTemplate t = ParseTemplate(work.data(), PASSWORD_TEMPLATE_SIZE);
  ExpectTemplate(
      t, "Arkivo Self-Extractor - Password", 71, 71, 186, 76,
      {
          {401, "#130",
           "This self-extracting Zip file is password protected.\n\nPlease type the &password:",
           0x50020000, 6, 6, 174, 24},
          {402, "#129", "", 0x508100A0, 6, 38, 174, 12},
          {1, "#128", "OK", 0x50010001, 35, 56, 50, 14},
          {2, "#128", "Cancel", 0x50010000, 101, 56, 50, 14},
      });
  EXPECT_EQ(t.size, size_t(PASSWORD_TEMPLATE_SIZE));
  // Every byte past PASSWORD_TEMPLATE_SIZE must still be zero.
  for (size_t i = PASSWORD_TEMPLATE_SIZE; i < work.size(); i++) ASSERT_EQ(work[i], 0) << i;

  // Inflated anew each time the dialog is shown: the same bytes again.
  Bytes again(PASSWORD_WORK_SIZE, 0);
  password_work = again.data();
  ASSERT_EQ(UnderAbortPoint(InflatePasswordUnderTest), 0);
  // Inflating again into a fresh buffer must give byte-for-byte the same result.
  EXPECT_EQ(again, work);
}

// The guard bytes at 5617 and 5618: a table of exactly 5617 bytes is taken,
// one that reaches either guard is a damaged stub.
TEST_F(Messages, GuardBytesCatchAnOversizedTable) {
  // Filler so MakeStore has a password stream; this test reads only the table.
  const Bytes password(PASSWORD_TEMPLATE_SIZE + 8, 0);
  struct Case {
    size_t size;
    uint8_t at_first_guard;  // what the table holds at 5617, if it gets there
  } cases[] = {
      {MESSAGE_TABLE_LIMIT, 0},
      {MESSAGE_TABLE_LIMIT + 1, 'A'},
      {MESSAGE_TABLE_SIZE, 'A'},
      {MESSAGE_TABLE_SIZE, 0xDE},  // only the second guard can tell
  };
  for (const Case& c : cases) {
    size_t size = c.size;
    SCOPED_TRACE(size);
    Bytes table(size, 'A');
    // Only tables longer than MESSAGE_TABLE_LIMIT hold a byte at the first guard. A table of
    // MESSAGE_TABLE_LIMIT bytes ends just before it and is taken; one byte more reaches it and is
    // refused.
    if (size > MESSAGE_TABLE_LIMIT) table[MESSAGE_TABLE_LIMIT] = c.at_first_guard;
    // A texts_length of 0 puts the template offset at the start of the table.
    TestStore t = MakeStore(table, 0, password);
    bool accepted = Decode(t.store);
    EXPECT_EQ(accepted, size <= MESSAGE_TABLE_LIMIT);
    if (accepted) {
      // The last byte of an accepted table must be present. The table is freed so the next case
      // decodes from scratch.
      EXPECT_EQ(message_table[MESSAGE_TABLE_LIMIT - 1], 'A');
      ReleaseTable();
    }
  }
}

// A stored form that is not what the generator wrote is refused before it is
// inflated: the decoder does not bound its output, so a damaged stream could
// otherwise run past the work buffer.
TEST_F(Messages, DamagedStoredFormIsRefused) {
  struct Case {
    const char* what;
    void (*damage)(TestStore&);
  } cases[] = {
      {"offset table", [](TestStore& t) { t.bytes[4 * 21] ^= 0x40; }},
      {"message stream", [](TestStore& t) { t.bytes[MESSAGE_STREAM_OFFSET + 100] ^= 0x01; }},
      {"password stream", [](TestStore& t) { t.bytes.back() ^= 0x80; }},
      {"stream length", [](TestStore& t) { t.store.message_stream_length -= 1; }},
      {"password length", [](TestStore& t) { t.store.password_stream_length += 4; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh copy for each case, so damage does not accumulate.
    TestStore t = CopyOfEmbedded();
    ASSERT_TRUE(Decode(t.store));  // the copy itself is whole
    ReleaseTable();
    c.damage(t);
    // The damaged copy must now be refused.
    EXPECT_FALSE(Decode(t.store));

    // The password inflate on the same damaged store must also abort with code 2 and one box, and
    // it must leave the work buffer all zero. This shows the store is refused before anything is
    // inflated.
    Bytes work(PASSWORD_WORK_SIZE, 0);
    password_work = work.data();
    store_under_test = &t.store;
    size_t boxes = HostBoxes().size();
    EXPECT_EQ(UnderAbortPoint(InflatePasswordUnderTest), 2);
    EXPECT_EQ(HostBoxes().size(), boxes + 1);
    EXPECT_EQ(work, Bytes(PASSWORD_WORK_SIZE, 0));
  }
}

TEST_F(Messages, NoWorkBufferIsHeaderCorrupt) {
  // With host allocation failing, decoding gets no work buffer and must refuse through Decode's
  // header-corrupt check.
  HostFailAllocation(1);
  EXPECT_FALSE(Decode(embedded_messages));
  // Restored so later tests allocate normally.
  HostFailAllocation(0);
}

TEST_F(Messages, OemTextsBecomeAnsi) {
  struct Case {
    uint8_t oem, ansi;
  } cases[] = {
      {'A', 'A'},   {0x00, 0x00}, {0x7F, 0x7F}, {0x82, 0xE9}, {0x80, 0xC7}, {0x81, 0xFC},
      {0x9C, 0xA3}, {0xA4, 0xF1}, {0xE1, 0xDF}, {0xF8, 0xB0}, {0xFF, 0xA0},
  };
  for (const Case& c : cases) {
    // 'x' sits outside the one counted byte and must come back unchanged.
    char text[2] = {char(c.oem), 'x'};
    EXPECT_TRUE(OemToCharBuffA(text, text, 1));
    EXPECT_EQ(uint8_t(text[0]), c.ansi) << std::hex << int(c.oem);
    EXPECT_EQ(text[1], 'x');  // only the counted bytes
  }

  // Through the decoder: the texts are converted, the template is not.
  Bytes table = {'c', 'a', 'f', 0x82, 0};
  uint32_t texts_length = uint32_t(table.size());
  table.insert(table.end(), {0x82, 0x00, 0xC4, 0x90});
  TestStore t = MakeStore(table, texts_length, Bytes(PASSWORD_TEMPLATE_SIZE + 8, 0));
  ASSERT_TRUE(Decode(t.store));
  // The 0x82 in the text becomes 0xE9, as in the case list above. The same byte in the template
  // stays 0x82.
  EXPECT_STREQ(MessageText(0), "caf\xE9");
  EXPECT_EQ(std::memcmp(MessageText(52), "\x82\x00\xC4\x90", 4), 0);
}

TEST_F(Messages, PlaceholdersFormat) {
  ASSERT_TRUE(Decode(embedded_messages));
  char buffer[MESSAGE_BUFFER_SIZE];
  FormatText(buffer, sizeof buffer, MessageText(21), 3);
  EXPECT_STREQ(buffer, "3 file(s) unzipped successfully");
  // %08lx gives lower-case hex padded to 8 digits, so 0x0000FFFF prints as 0000ffff.
  FormatText(buffer, sizeof buffer, MessageText(30), "docs\\a.txt", 0x1234ABCDu, 0x0000FFFFu);
  EXPECT_STREQ(buffer,
               "ZIP damaged: file docs\\a.txt: Bad CRC 1234abcd (should be 0000ffff).  Possible "
               "cause: file transfer error.");
  // Message 1 is used directly as a wsprintfA format, with %d given 2 and %s given "A:".
  wsprintfA(buffer, MessageText(1), 2, "A:");
  EXPECT_STREQ(buffer, "Please insert disk 2 in drive A:.");
}

// The generator refuses a table whose texts leave no room for the template's
// 1024-byte copy; --message replaces a text (message 26 is empty).
TEST(MessageGenerator, RefusesTextsThatLeaveNoRoom) {
  std::string generator = ARKIVO_BIN_DIR "/../tools/arkivo-msggen";
  // Skipped when the generator is not built or not executable.
  if (access(generator.c_str(), X_OK) != 0) GTEST_SKIP() << "no " << generator;
  // The table's entry at index MESSAGE_COUNT, read little-endian as PutLong writes it, is the
  // texts' total length.
  const uint8_t* entry = embedded_messages.bytes + 4 * MESSAGE_COUNT;
  int texts_length = entry[0] | (entry[1] << 8) | (entry[2] << 16) | (entry[3] << 24);
  // Message 26 is empty, so replacing it with extra x's grows the texts by exactly extra bytes.
  // room fills the space exactly; room + 1 leaves the 1024-byte copy one byte short.
  int room = MESSAGE_TABLE_SIZE - MAIN_TEMPLATE_COPY_SIZE - texts_length;
  ASSERT_GT(room, 0);
  std::string out = testing::TempDir() + "msggen_out.cpp";
  for (int extra : {room, room + 1}) {
    // Removed first, so made reflects only this run.
    std::remove(out.c_str());
    std::string command = generator + " --message 26 " + std::string(size_t(extra), 'x') + " " +
                          out + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    bool made = access(out.c_str(), F_OK) == 0;
    // Both a zero exit and an output file are required exactly when extra equals room.
    EXPECT_EQ(status == 0, extra == room) << extra;
    EXPECT_EQ(made, extra == room) << extra;
  }
  std::remove(out.c_str());
}

}  // namespace
