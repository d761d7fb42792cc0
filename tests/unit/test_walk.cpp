// The record walk: records in order, folder entries, data descriptors,
// markers, name limits, unsafe names, the end of the archive.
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
      {"docs/", false},        {"", false},             {"1:x", false},
      {"a/b:c", false},        {"../../x", true},       {"..\\x", true},
      {"..", true},            {"a/..", true},          {"a/../../x", true},
      {"a\\..\\b", true},      {"/../x", true},         {"C:\\x", true},
      {"C:x", true},           {"z:/x", true},          {"/C:x", true},
      {"//server/share/x", true}, {"\\\\server\\x", true}, {"/\\x", true},
      {"../evil/", true},      {"a/../../b/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(IsUnsafeMemberName(c.name), c.unsafe) << c.name;
}

TEST_F(WalkTest, UnsafeNamesLeaveNothingOutsideTheDestination) {
  const char* names[] = {"../../x",   "..\\x",      "C:\\x",    "C:x",     "//server/share/x",
                         "a/../../x", "../evil/",   "a/../../b/"};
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
