// The host files layer: reads served from its read-ahead buffer keep every
// handle's position and bytes exact through seeks, writes and a second file.
#include <gtest/gtest.h>

#include <algorithm>

#include "inflate_support.h"

namespace {

TEST(HostFiles, ReadAheadKeepsPositionsAndBytes) {
  HostReset();
  const size_t size = 200000;
  Bytes data(size);
  for (size_t i = 0; i < size; i++) data[i] = (uint8_t)(i * 31 + i / 977);
  TempFile first("first.bin"), second("second.bin");
  first.Write(data);
  second.Write(data);
  HFILE a = _lopen(first.windows_path.c_str(), OF_READ);
  HFILE b = _lopen(second.windows_path.c_str(), OF_READWRITE);
  ASSERT_NE(a, HFILE_ERROR);
  ASSERT_NE(b, HFILE_ERROR);

  // Each step: which handle, a seek (origin, offset) or none, then a read.
  struct Step {
    bool on_b;
    int origin;  // -1: no seek
    LONG offset;
    UINT count;
  };
  const Step steps[] = {
      {false, -1, 0, 4},           {false, -1, 0, 26},          {false, FILE_CURRENT, 28, 2048},
      {true, -1, 0, 100},          {false, -1, 0, 70000},       {false, FILE_CURRENT, -5000, 10},
      {false, FILE_BEGIN, 65530, 12}, {true, FILE_END, -30, 100}, {false, FILE_CURRENT, 200000, 5},
      {false, FILE_BEGIN, 3, 0},   {false, -1, 0, 65536},       {true, FILE_BEGIN, 1000, 3000},
  };
  LONG at[2] = {0, 0};
  for (const Step& s : steps) {
    HFILE h = s.on_b ? b : a;
    LONG& here = at[s.on_b];
    if (s.origin >= 0) {
      LONG target = s.origin == FILE_BEGIN ? s.offset
                    : s.origin == FILE_CURRENT ? here + s.offset
                                               : (LONG)size + s.offset;
      ASSERT_EQ(_llseek(h, s.offset, s.origin), target);
      here = target;
    }
    Bytes got(s.count + 1);
    UINT expected = (UINT)std::min<LONG>(s.count, std::max<LONG>(0, (LONG)size - here));
    ASSERT_EQ(_lread(h, got.data(), s.count), expected) << here;
    ASSERT_TRUE(std::equal(got.begin(), got.begin() + expected, data.begin() + std::min<LONG>(here, size)));
    here += (LONG)expected;
    ASSERT_EQ(_llseek(h, 0, FILE_CURRENT), here);
  }

  // A write after buffered reads lands where the program believes it is.
  uint8_t ten[10];
  ASSERT_EQ(_lread(b, ten, 10), 10u);  // b at 4010
  ASSERT_EQ(_lwrite(b, "XYZ", 3), 3u);
  ASSERT_EQ(_llseek(b, 0, FILE_CURRENT), 4013);
  _lclose(a);
  _lclose(b);
  Bytes written = second.Read();
  EXPECT_EQ(std::string(written.begin() + 4010, written.begin() + 4013), "XYZ");
  EXPECT_EQ(written.size(), size);
}

// A folder is read once for many look-ups; what another program changes in
// it afterwards, and what this process creates there, is still found in any
// case.
TEST(HostFiles, NamesFoundInAnyCaseAfterTheFolderChanges) {
  HostReset();
  TempFile probe("probe.bin");
  probe.Write(Bytes{1});
  std::string folder = HostPathToWindows(probe.folder);
  auto exists = [&](const char* name) {
    return GetFileAttributesA((folder + "\\" + name).c_str()) != INVALID_FILE_ATTRIBUTES;
  };
  EXPECT_TRUE(exists("PROBE.BIN"));
  EXPECT_FALSE(exists("other.txt"));  // the folder's names are kept now
  // Another program adds a name, after the clock has moved on.
  usleep(20000);
  FILE* f = fopen((probe.folder + "/Other.TXT").c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  EXPECT_TRUE(exists("other.txt"));
  // This process creates one: the next look-up in another case finds it,
  // and a second creation in another case opens the same file.
  HFILE made = _lcreat((folder + "\\Made.dat").c_str(), 0);
  ASSERT_NE(made, HFILE_ERROR);
  _lclose(made);
  EXPECT_TRUE(exists("MADE.DAT"));
  made = _lcreat((folder + "\\made.DAT").c_str(), 0);
  ASSERT_NE(made, HFILE_ERROR);
  _lclose(made);
  struct stat st;
  EXPECT_NE(stat((probe.folder + "/made.DAT").c_str(), &st), 0);
  unlink((probe.folder + "/Other.TXT").c_str());
  unlink((probe.folder + "/Made.dat").c_str());
}

}  // namespace
