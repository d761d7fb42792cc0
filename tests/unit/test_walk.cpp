// The record walk: records in order, folder entries, data descriptors,
// markers, name limits, unsafe names, the end of the archive.
#include <cstdio>
#include <cstring>

#include "archive/decrypt.h"
#include "engine_fixture.h"

class WalkTest : public EngineTest {};

TEST_F(WalkTest, StoredDeflatedEmptyAndFolderMembers) {
  std::string text(3000, 'x');
  for (size_t i = 0; i < text.size(); i++) text[i] = (char)('a' + i % 23);
  ZipImage image = BuildZip({
      {.name = "a.txt", .data = "hello"},
      {.name = "docs/", .data = ""},
      {.name = "docs/b.txt", .data = text, .method = 8, .extra = "EXTRA"},
      {.name = "/c.txt", .data = "root"},
      {.name = "empty.txt", .data = ""},
      {.name = "deep\\d/e.txt", .data = "e", .method = 8},
  });
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(unzipped_file_count, 5);
  EXPECT_EQ(Out("a.txt"), "hello");
  EXPECT_EQ(Out("docs/b.txt"), text);
  EXPECT_EQ(Out("c.txt"), "root");
  EXPECT_EQ(Out("empty.txt"), "");
  EXPECT_EQ(Out("deep/d/e.txt"), "e");
  EXPECT_EQ(TreeOf(root), (std::set<std::string>{"arc.exe", "out/", "out/a.txt", "out/docs/",
                                                 "out/docs/b.txt", "out/c.txt", "out/empty.txt",
                                                 "out/deep/", "out/deep/d/", "out/deep/d/e.txt"}));
}

// Members of one folder skip the look-up of folders already made, but only
// whole folder names count: after "ab/", folder "a" is still to be made, and
// after "a/bc/", folder "a/b". A second walk looks again: a folder removed in
// between is made anew.
TEST_F(WalkTest, FoldersOfTheLastMemberAreNotLookedUpAgainButNamesMustMatchWhole) {
  ZipImage image = BuildZip({
      {.name = "ab/1.txt", .data = "1"},
      {.name = "a/2.txt", .data = "2"},
      {.name = "a/bc/3.txt", .data = "3"},
      {.name = "a/b/4.txt", .data = "4"},
      {.name = "a/b/5.txt", .data = "5"},
      {.name = "a/b/c/6.txt", .data = "6"},
      {.name = "a/b/7.txt", .data = "7"},
  });
  for (int walk = 0; walk < 2; walk++) {
    EXPECT_EQ(RunWalk(image), 0) << walk;
    EXPECT_EQ(TreeOf(root / "out"),
              (std::set<std::string>{"ab/", "ab/1.txt", "a/", "a/2.txt", "a/bc/", "a/bc/3.txt",
                                     "a/b/", "a/b/4.txt", "a/b/5.txt", "a/b/c/", "a/b/c/6.txt",
                                     "a/b/7.txt"}))
        << walk;
    EXPECT_EQ(Out("a/b/c/6.txt"), "6");
    fs::remove_all(root / "out");
  }
}

TEST_F(WalkTest, DataDescriptorsAfterExtractedSkippedAndFolderMembers) {
  fs::create_directory(root / "out");
  WriteHostFile(root / "out" / "skip.txt", "old");
  ZipImage image = BuildZip({
      {.name = "first.txt", .data = "one", .flags = 8},
      {.name = "skip.txt", .data = "new", .method = 8, .flags = 8},
      {.name = "dir/", .data = "", .flags = 8},
      {.name = "dir/last.txt", .data = std::string(5000, 'z'), .method = 8, .flags = 8},
  });
  HostAddAnswer("no");
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_EQ(unzipped_file_count, 2);
  EXPECT_EQ(Out("first.txt"), "one");
  EXPECT_EQ(Out("skip.txt"), "old");
  EXPECT_EQ(Out("dir/last.txt"), std::string(5000, 'z'));
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].answer, "no");
}

TEST_F(WalkTest, OverwriteYesAndCancel) {
  fs::create_directory(root / "out");
  WriteHostFile(root / "out" / "a.txt", "old and longer");
  ZipImage image = BuildZip({{.name = "a.txt", .data = "new"}, {.name = "b.txt", .data = "b"}});
  HostAddAnswer("yes");
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_EQ(Out("a.txt"), "new");
  EXPECT_EQ(unzipped_file_count, 2);

  // Cancel ends the run with code 1 before anything else is written.
  HostReset();
  HostMapDrive('C', root.c_str());
  fs::remove(root / "out" / "b.txt");
  WriteHostFile(root / "out" / "a.txt", "old");
  HostAddAnswer("cancel");
  EXPECT_EQ(RunWalk(image), 1);
  EXPECT_EQ(Out("a.txt"), "old");
  EXPECT_FALSE(Exists("out/b.txt"));
  EXPECT_EQ(HostBoxes().size(), 1u);
}

TEST_F(WalkTest, Markers) {
  ZipImage good = BuildZip({{.name = "a.txt", .data = "a"}});
  // 50 4B 30 30 at a record boundary is passed over.
  ZipImage single = good;
  single.bytes.insert(good.first_header_offset, "PK00");
  EXPECT_EQ(RunWalk(single), 0);
  EXPECT_EQ(Out("a.txt"), "a");
  EXPECT_TRUE(HostBoxes().empty());

  // 50 4B 07 08 is not a record on an archive that is not spanned.
  ZipImage marker = good;
  marker.bytes.insert(good.first_header_offset, "PK\x07\x08");
  EXPECT_EQ(RunWalk(marker), 2);
  ExpectOneError("Invalid ZIP header.  Possible cause: file transfer error.");
}

TEST_F(WalkTest, NameLimit) {
  std::string name200(200, 'n');
  ZipImage image = BuildZip({{.name = name200, .data = "ok"}});
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_EQ(Out(name200), "ok");

  fs::remove_all(root / "out");
  ZipImage longer = BuildZip({{.name = "sub/" + std::string(197, 'n'), .data = "no"}});
  EXPECT_EQ(RunWalk(longer), 2);
  ExpectOneError(
      "Zip contains filenames longer than are allowed by\nWindows. Arkivo Self-Extractor cannot "
      "process this\nZip file.");
  EXPECT_EQ(TreeOf(root), std::set<std::string>{"arc.exe"});
}

TEST_F(WalkTest, CentralNameLimit) {
  std::string long_name(201, 'c');
  ZipImage image = BuildZip({{.name = long_name, .data = "x"}});
  // Start at the central directory: its header's name is too long.
  EXPECT_EQ(RunWalk(image, image.central_offset), 2);
  EXPECT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].icon, "error");
}

TEST_F(WalkTest, ArchiveThatStartsWithTheCentralDirectory) {
  ZipImage image = BuildZip({{.name = "a.txt", .data = "a"}, {.name = "b.txt", .data = "b"}});
  EXPECT_EQ(RunWalk(image, image.central_offset), 0);
  EXPECT_EQ(unzipped_file_count, 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(TreeOf(root), std::set<std::string>{"arc.exe"});
}

TEST_F(WalkTest, ReadFailures) {
  struct Case {
    const char* what;
    bool with_end;
    const char* code;
  } cases[] = {
      {"no end record", false, " <9>"},
      {"end record cut short", true, " <7>"},
  };
  for (const Case& c : cases) {
    HostReset();
    HostMapDrive('C', root.c_str());
    fs::remove_all(root / "out");
    ZipImage image = BuildZip({{.name = "a.txt", .data = "a"}}, "MZ", true, c.with_end);
    // Keep the end record's signature and 6 of its 18 bytes.
    if (c.with_end) image.bytes.resize(image.bytes.size() - 7 - 18 + 6);
    EXPECT_EQ(RunWalk(image), 2) << c.what;
    ASSERT_EQ(HostBoxes().size(), 1u) << c.what;
    EXPECT_EQ(HostBoxes()[0].text,
              std::string("Error reading C:\\arc.exe.  Possible cause: bad disk or file "
                          "transfer error.") + c.code)
        << c.what;
    EXPECT_EQ(Out("a.txt"), "a") << c.what;
  }

  // Cut inside a local header, inside a name, inside a central header.
  ZipImage image = BuildZip({{.name = "name.txt", .data = "data"}});
  struct Cut {
    size_t keep;
    const char* code;
  } cuts[] = {{image.first_header_offset + 4 + 10, " <4>"},
              {image.first_header_offset + 30 + 3, " <1>"},
              {image.central_offset + 4 + 20, " <6>"}};
  for (const Cut& c : cuts) {
    HostReset();
    HostMapDrive('C', root.c_str());
    fs::remove_all(root / "out");
    ZipImage cut = image;
    cut.bytes.resize(c.keep);
    EXPECT_EQ(RunWalk(cut), 2) << c.code;
    ASSERT_EQ(HostBoxes().size(), 1u);
    EXPECT_TRUE(HostBoxes()[0].text.ends_with(c.code)) << HostBoxes()[0].text;
  }
}

TEST_F(WalkTest, PositioningFails) {
  ZipImage image = BuildZip({{.name = "a.txt", .data = "a"}});
  EXPECT_EQ(RunWalk(image, 0x80000000u), 2);
  ExpectOneError("I/O error on file.  Possible cause: file transfer error.");
}

TEST(UnsafeNames, Table) {
  struct Case {
    const char* name;
    bool unsafe;
  } cases[] = {
      {"a.txt", false},        {"/a.txt", false},       {"\\a\\b.txt", false},
      {"a..b/c", false},       {"..a/x", false},        {"x/.../y", false},
      {"docs/", false},        {"", false},             {"1:x", true},
      {"a/b:c", true},         {"../../x", true},       {"..\\x", true},
      {"..", true},            {"a/..", true},          {"a/../../x", true},
      {"a\\..\\b", true},      {"/../x", true},         {"C:\\x", true},
      {"C:x", true},           {"z:/x", true},          {"/C:x", true},
      {"//server/share/x", true}, {"\\\\server\\x", true}, {"/\\x", true},
      {"../evil/", true},      {"a/../../b/", true},
      // Streams and devices: a colon anywhere, a device name in any element.
      {"dir/file.txt:hidden", true}, {"a.txt::$DATA", true}, {"d::$INDEX_ALLOCATION/x", true},
      {"CON", true},           {"nul.txt", true},       {"a/Aux/b", true},
      {"com1", true},          {"LPT9.tar.gz", true},   {"x/prn./y", true},
      {"con .txt", true},      {"NUL  ", true},         {"dir/CON/", true},
      {"COM0", false},         {"LPT10", false},        {"COM", false},
      {"CONSOLE.txt", false},  {"icon", false},         {"a/nul_x", false},
      {"xCON", false},         {"CO N", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUnsafeMemberName(c.name), c.unsafe) << c.name;
  // UTF-8 names (bit 11): checked as UTF-16; invalid or overlong bytes and the
  // fullwidth look-alikes of '.', '/' and '\' are unsafe.
  Case utf8[] = {
      {"R\xc3\xa9sum\xc3\xa9.txt", false},
      {"\xce\xb1\xce\xb2/\xd0\xb6.txt", false},
      {"\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.txt", false},
      {"\xef\xbc\x9a.txt", false},                   // fullwidth colon: an ordinary character
      {"../x", true},
      {"\xc3\xa9/../../x", true},
      {"\xef\xbc\x8e\xef\xbc\x8e/x", true},         // fullwidth full stops as ".."
      {"a\xef\xbc\x8f..\xef\xbc\x8fx", true},       // fullwidth solidus around ".."
      {"..\xef\xbc\xbcx", true},                      // fullwidth reverse solidus
      {"\xef\xbc\x8f\xef\xbc\x8fserver/x", true},   // fullwidth "//"
      {"\xc0\xaf..\xc0\xafx", true},                 // overlong '/'
      {"..\xc0\xafx", true},
      {"\xe0\x80\xaf", true},                         // three-byte overlong '/'
      {"a\xff.txt", true},                              // invalid byte
      {"a\xc3", true},                                  // cut short
      {"\xed\xa0\x80.txt", true},                     // a surrogate
      {"\xc3\xa9:x", true},
      {"CON.\xc3\xa9", true},
  };
  for (const Case& c : utf8) EXPECT_EQ(IsUnsafeMemberName(c.name, true), c.unsafe) << c.name;
}

TEST_F(WalkTest, UnsafeNamesLeaveNothingOutsideTheDestination) {
  const char* names[] = {"../../x",   "..\\x",      "C:\\x",    "C:x",     "//server/share/x",
                         "a/../../x", "../evil/",   "a/../../b/", "out.txt:hidden",
                         "dir/CON",   "nul.txt",    "lpt1/x.txt"};
  for (const char* name : names) {
    HostReset();
    HostMapDrive('C', root.c_str());
    fs::remove_all(root / "out");
    ZipImage image = BuildZip({{.name = "safe.txt", .data = "s"}, {.name = name, .data = "x"}});
    EXPECT_EQ(RunWalk(image), 2) << name;
    ExpectOneError(std::string("Unsafe file name in Zip file: ") + name);
    // The safe member before it stays; nothing of the unsafe one exists.
    EXPECT_EQ(TreeOf(root), (std::set<std::string>{"arc.exe", "out/", "out/safe.txt"})) << name;
  }
}

// Bit 11: the name is UTF-8, created through the wide calls (UTF-8 on the
// host, as under Wine). A name without it is read in the ANSI code page.
TEST_F(WalkTest, Utf8NamesAndAnsiNames) {
  ZipImage image = BuildZip({
      {.name = "R\xc3\xa9sum\xc3\xa9.txt", .data = "latin", .flags = 0x800},
      {.name = "\xce\x95\xce\xbb/\xd0\x96\xd1\x83\xd0\xba.txt", .data = "greek, cyrillic", .flags = 0x800},
      {.name = "\xe6\x97\xa5\xe6\x9c\xac/", .flags = 0x800},
      {.name = "\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.txt", .data = "emoji", .flags = 0x800},
      {.name = "caf\xe9.txt", .data = "ansi"},
  });
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(Out("R\xc3\xa9sum\xc3\xa9.txt"), "latin");
  EXPECT_EQ(Out("\xce\x95\xce\xbb/\xd0\x96\xd1\x83\xd0\xba.txt"), "greek, cyrillic");
  EXPECT_EQ(Out("\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80.txt"), "emoji");
  EXPECT_EQ(Out("caf\xc3\xa9.txt"), "ansi");
  EXPECT_EQ(unzipped_file_count, 4);
}

// Messages show a UTF-8 name in the ANSI code page, '?' for what it lacks;
// a name that differs only in case finds the existing file, as on Windows.
TEST_F(WalkTest, Utf8NamesInMessagesAndCase) {
  ZipImage image = BuildZip({
      {.name = "\xc3\xa9t\xc3\xa9.txt", .data = "1", .flags = 0x800},
      {.name = "\xc3\x89T\xc3\x89.TXT", .data = "2", .flags = 0x800},
      {.name = "\xe6\x97\xa5.txt", .data = "3", .flags = 0x800},
      {.name = "\xe6\x97\xa5.TXT", .data = "4", .flags = 0x800},
  });
  overwrite_without_prompting = false;
  HostAddAnswer("no");
  HostAddAnswer("no");
  EXPECT_EQ(RunWalk(image), 0);
  ASSERT_EQ(HostBoxes().size(), 2u);
  EXPECT_EQ(HostBoxes()[0].text, "File C:\\out\\\xc9T\xc9.TXT already exists.  Overwrite file?");
  EXPECT_EQ(HostBoxes()[1].text, "File C:\\out\\?.TXT already exists.  Overwrite file?");
  EXPECT_EQ(TreeOf(root), (std::set<std::string>{"arc.exe", "out/", "out/\xc3\xa9t\xc3\xa9.txt",
                                                 "out/\xe6\x97\xa5.txt"}));
  EXPECT_EQ(Out("\xc3\xa9t\xc3\xa9.txt"), "1");
}

// A NUL stored inside a name ends it for every routine, the folder test too:
// "evil/sub\0/" is the file evil/sub below the destination, not a folder
// entry whose path would be taken without the destination.
TEST_F(WalkTest, NameWithAStoredNul) {
  ZipImage image = BuildZip({{.name = std::string("evil/sub\0/", 10), .data = "x"}});
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(TreeOf(root), (std::set<std::string>{"arc.exe", "out/", "out/evil/", "out/evil/sub"}));
  EXPECT_EQ(unzipped_file_count, 1);
}

TEST_F(WalkTest, OverLongOutputPathIsAFailedCreation) {
  std::string destination = "C:\\" + std::string(250, 'd');
  CopyText(destination_folder, destination.c_str(), DESTINATION_FOLDER_SIZE);
  ZipImage image = BuildZip({{.name = "sub/" + std::string(20, 'f'), .data = "x"}});
  EXPECT_EQ(RunWalk(image), 2);
  ExpectOneError("Can't create output file: " + destination + "\\sub\\" + std::string(20, 'f'));
  EXPECT_EQ(TreeOf(root), std::set<std::string>{"arc.exe"});
}

TEST_F(WalkTest, EncryptedMembers) {
  std::string data(100, 'p');
  ZipImage image = BuildZip({
      {.name = "a.txt", .data = data, .password = "s\xe9same"},
      {.name = "b.txt", .data = "bb", .method = 8, .flags = 8, .password = "s\xe9same"},
  });
  char password[] = "s\xe9same";
  stored_password = password;
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(Out("a.txt"), data);
  EXPECT_EQ(Out("b.txt"), "bb");

  struct Case {
    char* password;
    const char* text;
  } cases[] = {{nullptr, "No password specified"}, {(char*)"wrong", "Incorrect password specified"}};
  for (const Case& c : cases) {
    HostReset();
    HostMapDrive('C', root.c_str());
    fs::remove_all(root / "out");
    stored_password = c.password;
    EXPECT_EQ(RunWalk(image), 2);
    ExpectOneError(c.text);
    EXPECT_FALSE(Exists("out/a.txt"));
  }

  // Skipped by No: no password is needed.
  HostReset();
  HostMapDrive('C', root.c_str());
  fs::create_directory(root / "out");
  WriteHostFile(root / "out" / "a.txt", "old");
  WriteHostFile(root / "out" / "b.txt", "old");
  stored_password = nullptr;
  HostAddAnswer("no");
  HostAddAnswer("no");
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_EQ(HostBoxes().size(), 2u);
  EXPECT_EQ(Out("a.txt"), "old");
}

// The cipher against Info-ZIP's: an archive made by zip -P now (it sets bit
// 3, so the check byte is the time's), two members in a row, extracted with
// the right password and refused with a wrong one.
TEST_F(WalkTest, InfoZipEncryptedArchive) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "Info-ZIP zip is not installed";
  }
  fs::path src = root / "src";
  fs::create_directories(src / "d");
  std::string big;
  for (int i = 0; i < 20000; i++) big += std::to_string(i) + " encrypted line\n";
  WriteHostFile(src / "d" / "big.txt", big);
  WriteHostFile(src / "small.txt", "small");
  std::string command = "cd '" + src.string() + "' && zip -q -P 'p\xe4ss' ../in.zip small.txt d/big.txt";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ZipImage image;
  image.bytes = "MZstub" + ReadHostFile(root / "in.zip");
  image.first_header_offset = 6;
  ASSERT_TRUE(image.bytes[6 + 6] & 8) << "zip -P wrote no descriptor";
  char good[] = "p\xe4ss";
  stored_password = good;
  EXPECT_EQ(RunWalk(image), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(Out("small.txt"), "small");
  EXPECT_EQ(Out("d/big.txt"), big);

  HostReset();
  HostMapDrive('C', root.c_str());
  fs::remove_all(root / "out");
  // zip -P draws its encryption headers at random, so a fixed wrong password
  // would pass the first member's one-byte check in one run of 256: take one
  // that fails it.
  auto passes_check = [&](const char* password) {
    const uint8_t* record = reinterpret_cast<const uint8_t*>(image.bytes.data()) + 6;
    uint8_t header[12];
    memcpy(header, record + 30 + (record[26] | record[27] << 8) + (record[28] | record[29] << 8), 12);
    InitKeys(password);
    DecryptBytes(header, 12);
    return header[11] == record[4 + LH_TIME + 1];
  };
  ASSERT_TRUE(passes_check(good));
  char wrong[16];
  int n = 0;
  do snprintf(wrong, sizeof wrong, "pass%d", n++);
  while (passes_check(wrong));
  stored_password = wrong;
  EXPECT_EQ(RunWalk(image), 2);
  ExpectOneError("Incorrect password specified");
  EXPECT_FALSE(Exists("out/small.txt"));
}

TEST_F(WalkTest, EncryptedMemberTooShortForItsHeader) {
  ZipImage image = BuildZip({{.name = "a.txt", .data = "12345", .method = 0}});
  // Mark it encrypted without an encryption header.
  image.bytes[image.first_header_offset + 6] |= 1;
  char password[] = "pw";
  stored_password = password;
  EXPECT_EQ(RunWalk(image), 2);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_TRUE(HostBoxes()[0].text.ends_with(" <14>"));
  EXPECT_FALSE(Exists("out/a.txt"));
}

TEST(Signatures, CompletedAtStartUp) {
  BuildSignatures();
  EXPECT_EQ(0, memcmp(local_header_signature, "PK\x03\x04", 5));
  EXPECT_EQ(0, memcmp(central_header_signature, "PK\x01\x02", 5));
  EXPECT_EQ(0, memcmp(end_record_signature, "PK\x05\x06", 5));
  EXPECT_EQ(0, memcmp(spanning_marker_signature, "PK\x07\x08", 5));
  EXPECT_EQ(0, memcmp(single_volume_signature, "PK00", 5));
}
