// The host files layer: reads served from its read-ahead buffer keep every
// handle's position and bytes exact through seeks, writes and a second file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <vector>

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
  // A name another program adds in exactly the case asked for is found too:
  // the kept names decide a look-up without a call for the name itself.
  EXPECT_FALSE(exists("Exact.txt"));
  usleep(20000);
  f = fopen((probe.folder + "/Exact.txt").c_str(), "wb");
  ASSERT_TRUE(f);
  fclose(f);
  EXPECT_TRUE(exists("Exact.txt"));
  unlink((probe.folder + "/Other.TXT").c_str());
  unlink((probe.folder + "/Made.dat").c_str());
  unlink((probe.folder + "/Exact.txt").c_str());
}

// Names in a folder made by another program, looked up through the calls in
// other cases: every script, a name that is not UTF-8 beside the others, two
// names that differ only in case, a folder where a file is to be created.
TEST(HostFiles, LookUpsInAFolderOfManyNames) {
  HostReset();
  TempFile probe("probe.bin");
  probe.Write(Bytes{1});
  const char* made[] = {"caf\xc3\xa9.txt", "\xce\xa3\xce\xaf\xcf\x83\xcf\x85\xcf\x86\xce\xbf\xcf\x82",
                        "\xff\xfe.bin", "zeta.txt", "Dup.txt", "dup.txt"};
  for (const char* name : made) {
    FILE* f = fopen((probe.folder + "/" + name).c_str(), "wb");
    ASSERT_TRUE(f) << name;
    fputs(name, f);
    fclose(f);
  }
  mkdir((probe.folder + "/Sub").c_str(), 0777);
  std::string folder = HostPathToWindows(probe.folder) + "\\";
  auto wide = [](const std::string& utf8) {
    std::vector<WCHAR> out(utf8.size() + 1);
    MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, out.data(), (int)out.size());
    return out;
  };
  struct Case {
    const char* name;  // in code page 1252 for the ANSI call, else UTF-8
    bool ansi;
    DWORD attributes;
  };
  const Case cases[] = {
      {"CAF\xc9.TXT", true, FILE_ATTRIBUTE_NORMAL},
      {"\xce\xa3\xce\x8a\xce\xa3\xce\xa5\xce\xa6\xce\x9f\xce\xa3", false, FILE_ATTRIBUTE_NORMAL},
      {"\xff\xfe.bin", true, INVALID_FILE_ATTRIBUTES},  // in 1252: not the host name's bytes
      {"ZETA.txt", true, FILE_ATTRIBUTE_NORMAL},
      {"sub", true, FILE_ATTRIBUTE_DIRECTORY},
      {"sub\\zeta.txt", true, INVALID_FILE_ATTRIBUTES},
      {"DUP.TXT", false, FILE_ATTRIBUTE_NORMAL},
      {"nothing", false, INVALID_FILE_ATTRIBUTES},
  };
  for (const Case& c : cases) {
    std::string path = folder + c.name;
    DWORD got = c.ansi ? GetFileAttributesA(path.c_str())
                       : GetFileAttributesW(wide(path).data());
    EXPECT_EQ(got, c.attributes) << c.name;
  }
  // The name as given wins over one that differs only in case.
  HFILE file = _lcreat((folder + "dup.txt").c_str(), 0);
  ASSERT_NE(file, HFILE_ERROR);
  _lwrite(file, "new", 3);
  _lclose(file);
  auto content = [&](const char* name) {
    char text[16] = "";
    FILE* f = fopen((probe.folder + "/" + name).c_str(), "rb");
    if (f) {
      text[fread(text, 1, sizeof text - 1, f)] = 0;
      fclose(f);
    }
    return std::string(text);
  };
  EXPECT_EQ(content("dup.txt"), "new");
  EXPECT_EQ(content("Dup.txt"), "Dup.txt");
  // A folder in another case is that folder: no file over it, no second one.
  EXPECT_EQ(_lcreat((folder + "SUB").c_str(), 0), HFILE_ERROR);
  EXPECT_EQ(CreateDirectoryA((folder + "SUB").c_str(), nullptr), FALSE);
  EXPECT_EQ(CreateDirectoryW(wide(folder + "ZETA.TXT").data(), nullptr), FALSE);
  EXPECT_NE(CreateDirectoryA((folder + "Sub\\Inner").c_str(), nullptr), FALSE);
  EXPECT_EQ(GetFileAttributesA((folder + "SUB\\INNER").c_str()), (DWORD)FILE_ATTRIBUTE_DIRECTORY);
  for (const char* name : made) unlink((probe.folder + "/" + name).c_str());
  rmdir((probe.folder + "/Sub/Inner").c_str());
  rmdir((probe.folder + "/Sub").c_str());
}

}  // namespace
