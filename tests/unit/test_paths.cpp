// Destination folder and paths: the path routines, the default folder, the
// folders of a member's path and the overwrite question.
#include "dest/paths.h"

#include "engine_fixture.h"

TEST(PathRoutines, SeparatorsAndFileNamePart) {
  struct Case {
    const char* path;
    const char* appended;  // AppendSeparator with room to spare
    const char* stripped;  // StripTrailingSeparator
    const char* name;      // FileNamePart
  } cases[] = {
      {"", "\\", "", ""},
      {"C:", "C:\\", "C:", "C:"},
      {"C:\\", "C:\\", "C:\\", ""},
      {"C:\\TEMP\\", "C:\\TEMP\\", "C:\\TEMP", ""},
      {"C:\\TEMP", "C:\\TEMP\\", "C:\\TEMP", "TEMP"},
      {"C:/TEMP/", "C:/TEMP/", "C:/TEMP/", ""},
      {"\\\\", "\\\\", "\\\\", ""},
      {"\\\\srv\\", "\\\\srv\\", "\\\\srv", ""},
      {"C:\\Out\\docs\\a.txt", "C:\\Out\\docs\\a.txt\\", "C:\\Out\\docs\\a.txt", "a.txt"},
      {"a/b\\c", "a/b\\c\\", "a/b\\c", "c"},
      {"\\a", "\\a\\", "\\a", "\\a"},  // the first byte is never a separator
  };
  for (const Case& c : cases) {
    char buffer[64];
    CopyText(buffer, c.path, sizeof buffer);
    AppendSeparator(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, c.appended) << c.path;
    CopyText(buffer, c.path, sizeof buffer);
    StripTrailingSeparator(buffer);
    EXPECT_STREQ(buffer, c.stripped) << c.path;
    EXPECT_STREQ(FileNamePart(c.path), c.name) << c.path;
  }
}

TEST(PathRoutines, AppendSeparatorStaysInsideItsBuffer) {
  char buffer[8] = "abcdefg";  // full: 7 bytes and the NUL
  buffer[7] = 0;
  AppendSeparator(buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "abcdefg");
  char room[8] = "abcdef";
  AppendSeparator(room, sizeof room);
  EXPECT_STREQ(room, "abcdef\\");
}

TEST(PathRoutines, UnsupportedCharactersInDoubleByteCodePages) {
  HostReset();
  EXPECT_FALSE(HasUnsupportedCharacters(nullptr));
  EXPECT_FALSE(HasUnsupportedCharacters(""));
  EXPECT_FALSE(HasUnsupportedCharacters("C:\\a/b\\\x81\x5C"));  // 1252: single bytes only
  HostSetCodePage(932);
  EXPECT_TRUE(HasUnsupportedCharacters("C:\\\x81\x5C"));   // trail byte is '\'
  EXPECT_TRUE(HasUnsupportedCharacters("C:\\\x83\x2Fx"));  // trail byte is '/'
  EXPECT_FALSE(HasUnsupportedCharacters("C:\\\x82\xA0\\x"));
  EXPECT_FALSE(HasUnsupportedCharacters("C:\\\x81"));  // a lead byte at the end
  HostReset();
}

class DefaultFolderTest : public EngineTest {};

TEST_F(DefaultFolderTest, VariablesInOrder) {
  HostSetCodePage(932);
  struct Case {
    const char* tmp;   // null: unset
    const char* temp;
    const char* expected;
  } cases[] = {
      {"C:\\TEMP\\", "D:\\T", "C:\\TEMP"},
      {"", "D:\\T", "D:\\T"},
      {"C:\\\x81\x5C", "D:\\T", "D:\\T"},
      {nullptr, "D:\\T\\", "D:\\T"},
      {"C:\\", nullptr, "C:\\"},
      {"\\\\srv\\pub\\", nullptr, "\\\\srv\\pub"},
  };
  for (const Case& c : cases) {
    HostSetEnvironment("TMP", c.tmp);
    HostSetEnvironment("TEMP", c.temp);
    char folder[DESTINATION_FOLDER_SIZE] = "";
    EXPECT_TRUE(FindDefaultFolder(folder));
    EXPECT_STREQ(folder, c.expected) << (c.tmp ? c.tmp : "(unset)");
  }
  // 260 characters are taken, 261 are not.
  std::string longest = "C:\\" + std::string(257, 'a');
  HostSetEnvironment("TMP", longest.c_str());
  HostSetEnvironment("TEMP", "D:\\T");
  char folder[DESTINATION_FOLDER_SIZE] = "";
  EXPECT_TRUE(FindDefaultFolder(folder));
  EXPECT_EQ(std::string(folder), longest);
  HostSetEnvironment("TMP", (longest + "b").c_str());
  EXPECT_TRUE(FindDefaultFolder(folder));
  EXPECT_STREQ(folder, "D:\\T");
}

TEST_F(DefaultFolderTest, WindowsTempIsCreatedOrRefused) {
  fs::create_directory(root / "WINDOWS");
  HostSetWindowsDirectory("C:\\WINDOWS");
  char folder[DESTINATION_FOLDER_SIZE] = "";
  EXPECT_TRUE(FindDefaultFolder(folder));
  EXPECT_STREQ(folder, "C:\\WINDOWS\\TEMP");
  EXPECT_TRUE(fs::is_directory(root / "WINDOWS" / "TEMP"));
  // Found again without a change.
  EXPECT_TRUE(FindDefaultFolder(folder));
  EXPECT_STREQ(folder, "C:\\WINDOWS\\TEMP");

  // A plain file named TEMP: no default, the folder text stays empty.
  fs::remove(root / "WINDOWS" / "TEMP");
  WriteHostFile(root / "WINDOWS" / "TEMP", "x");
  char empty[DESTINATION_FOLDER_SIZE] = "";
  EXPECT_FALSE(FindDefaultFolder(empty));
  EXPECT_STREQ(empty, "");

  // A Windows folder that cannot hold TEMP (unmapped drive): no default.
  HostSetWindowsDirectory("Q:\\WINDOWS");
  EXPECT_FALSE(FindDefaultFolder(empty));
  // Too long for its 250 bytes.
  HostSetWindowsDirectory(("C:\\" + std::string(247, 'w')).c_str());
  EXPECT_FALSE(FindDefaultFolder(empty));
  EXPECT_STREQ(empty, "");
}

class PathFoldersTest : public EngineTest {};

TEST_F(PathFoldersTest, FileAndFolderMembers) {
  // A file member a/b/c.txt below C:\out\ : the path's folders, not the file.
  CopyText(destination_folder, "C:\\out\\", DESTINATION_FOLDER_SIZE);
  CopyText(member_path, "a/b/c.txt", MEMBER_PATH_SIZE);
  FixMemberPath();
  EXPECT_STREQ(member_path, "C:\\out\\a\\b\\c.txt");
  EXPECT_EQ(Guarded([] { CreatePathFolders(); }), 0);
  EXPECT_TRUE(fs::is_directory(root / "out" / "a" / "b"));
  EXPECT_FALSE(fs::exists(root / "out" / "a" / "b" / "c.txt"));

  // A folder member docs/x/ below C:\out : every element of it.
  CopyText(destination_folder, "C:\\out", DESTINATION_FOLDER_SIZE);
  CopyText(member_path, "docs/x/", MEMBER_PATH_SIZE);
  EXPECT_EQ(Guarded([] { CreatePathFolders(); }), 0);
  EXPECT_TRUE(fs::is_directory(root / "out" / "docs" / "x"));

  // A bare drive as destination: D:\x.txt, and no folder is made (nor tried).
  fs::create_directory(root / "d");
  HostMapDrive('D', (root / "d").c_str());
  CopyText(destination_folder, "D:", DESTINATION_FOLDER_SIZE);
  CopyText(member_path, "x.txt", MEMBER_PATH_SIZE);
  FixMemberPath();
  EXPECT_STREQ(member_path, "D:\\x.txt");
  EXPECT_EQ(Guarded([] { CreatePathFolders(); }), 0);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_TRUE(fs::is_empty(root / "d"));
}

TEST_F(PathFoldersTest, InvalidDrive) {
  CopyText(destination_folder, "Q:\\x", DESTINATION_FOLDER_SIZE);
  CopyText(member_path, "a/b.txt", MEMBER_PATH_SIZE);
  FixMemberPath();
  EXPECT_EQ(Guarded([] { CreatePathFolders(); }), 2);
  ExpectOneError("Drive Q is not a valid drive, unzip operation cancelled.");
}

TEST_F(PathFoldersTest, NetworkPathSkipsServerAndShare) {
  // The host has no network: the first folder tried is the one below the
  // share, and its creation fails.
  CopyText(destination_folder, "\\\\srv\\pub\\dir", DESTINATION_FOLDER_SIZE);
  CopyText(member_path, "a.txt", MEMBER_PATH_SIZE);
  FixMemberPath();
  EXPECT_EQ(Guarded([] { CreatePathFolders(); }), 2);
  ExpectOneError("Could not create \"\\\\srv\\pub\\dir\" - unzip operation cancelled.");
}

TEST_F(PathFoldersTest, PlainFileInTheWayIsLeftAlone) {
  fs::create_directory(root / "out");
  WriteHostFile(root / "out" / "sub", "plain");
  CopyText(member_path, "sub/a.txt", MEMBER_PATH_SIZE);
  FixMemberPath();
  EXPECT_EQ(Guarded([] { CreatePathFolders(); }), 0);
  EXPECT_EQ(ReadHostFile(root / "out" / "sub"), "plain");
  EXPECT_TRUE(HostBoxes().empty());
}

class OverwriteTest : public EngineTest {};

TEST_F(OverwriteTest, QuestionAndAnswers) {
  fs::create_directory(root / "out");
  WriteHostFile(root / "out" / "a.txt", "old");
  CopyText(member_path, "C:\\out\\a.txt", MEMBER_PATH_SIZE);
  struct Case {
    const char* answer;
    int code;     // of the abort point
    bool result;  // when it returns
  } cases[] = {{"yes", 0, true}, {"no", 0, false}, {"cancel", 1, false}};
  for (const Case& c : cases) {
    HostReset();
    HostMapDrive('C', root.c_str());
    HostAddAnswer(c.answer);
    bool result = false;
    EXPECT_EQ(Guarded([&] { result = ConfirmOverwrite(); }), c.code) << c.answer;
    EXPECT_EQ(result, c.result) << c.answer;
    ASSERT_EQ(HostBoxes().size(), 1u);
    const HostBox& box = HostBoxes()[0];
    EXPECT_EQ(box.text, "File C:\\out\\a.txt already exists.  Overwrite file?");
    EXPECT_EQ(box.buttons, "YESNOCANCEL");
    EXPECT_EQ(box.icon, "none");
    EXPECT_EQ(box.title, "Arkivo Self-Extractor");
    EXPECT_STREQ(output_name, "C:\\out\\a.txt");
  }

  // An entry of the name in another case, a folder of the name, and a UTF-8
  // name through the wide call are there too.
  fs::create_directory(root / "out" / "sub");
  WriteHostFile(root / "out" / "\xc3\xa9t\xc3\xa9.txt", "old");
  const struct {
    const char* path;
    bool utf8;
  } present[] = {{"C:\\out\\A.TXT", false}, {"C:\\out\\sub", false},
                 {"C:\\out\\\xc3\x89t\xc3\xa9.txt", true}};
  for (const auto& p : present) {
    HostReset();
    HostMapDrive('C', root.c_str());
    HostAddAnswer("no");
    CopyText(member_path, p.path, MEMBER_PATH_SIZE);
    utf8_name = p.utf8;
    EXPECT_FALSE(ConfirmOverwrite()) << p.path;
    EXPECT_EQ(HostBoxes().size(), 1u) << p.path;
  }
  utf8_name = false;

  // No question for a missing file, nor with the overwrite flag set.
  HostReset();
  HostMapDrive('C', root.c_str());
  CopyText(member_path, "C:\\out\\missing.txt", MEMBER_PATH_SIZE);
  EXPECT_TRUE(ConfirmOverwrite());
  CopyText(member_path, "C:\\out\\a.txt", MEMBER_PATH_SIZE);
  overwrite_without_prompting = true;
  EXPECT_TRUE(ConfirmOverwrite());
  EXPECT_TRUE(HostBoxes().empty());
}
