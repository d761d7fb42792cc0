// Start-up spine: the program-name split and the info switch.
#include <gtest/gtest.h>

#include <string>

#include "../support/child.h"
#include "image_support.h"
#include "inflate_support.h"
#include "startup/command_line.h"
#include "startup/image.h"
#include "startup/startup.h"

TEST(ProgramName, SplitsOffTheProgram) {
  struct Case {
    const char* line;
    const char* arguments;
  } cases[] = {
      {"\"C:\\Program Files\\setup.exe\" -auto", " -auto"},
      {"C:\\Program Files\\setup.exe -auto", "Files\\setup.exe -auto"},
      {"setup.exe", ""},
      {"\"setup.exe\"", ""},
      {"\"unterminated", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_STREQ(SkipProgramName(c.line), c.arguments) << c.line;
}

TEST(InfoSwitch, MatchesAnywhereInLowerCaseOnly) {
  struct Case {
    const char* arguments;
    bool info;
  } cases[] = {
      {" -info", true},
      {" -auto C:\\setup-information", true},
      {" -INFO", false},
      {" /info", false},
      {"", false},
      {" -inf", false},
  };
  for (const Case& c : cases) EXPECT_EQ(HasInfoSwitch(c.arguments), c.info) << c.arguments;
}

// AUTO and NOAUTO after the first switch character, with an optional folder.
TEST(CommandLine, AutoNoAutoAndTheFolder) {
  SetUpExtractionState();
  struct Case {
    const char* arguments;
    bool unattended_before;
    bool unattended_after;
    const char* folder;  // the destination folder afterwards
  } cases[] = {
      {"", false, false, "C:\\Header"},
      {" -auto", false, true, "C:\\Header"},
      {" -Auto", false, true, "C:\\Header"},
      {" /AUTO", false, true, "C:\\Header"},
      {" -noauto", true, false, "C:\\Header"},
      {" /AUTO \"C:\\My Files\\x\" more", false, true, "C:\\My Files\\x"},
      {" -AUTO C:\\Out more words", false, true, "C:\\Out more words"},
      {" -auto   D:\\T", false, true, "D:\\T"},
      {" -x -auto", false, false, "C:\\Header"},
      {" -x -auto", true, true, "C:\\Header"},
      {" -AUT", false, false, "C:\\Header"},
      {" -automatic", false, true, "C:\\Header"},
      {" -autoC:\\glued", false, true, "C:\\Header"},
      {" -unknown", true, true, "C:\\Header"},
  };
  for (const Case& c : cases) {
    CopyText(destination_folder, "C:\\Header", DESTINATION_FOLDER_SIZE);
    unattended = c.unattended_before;
    std::string text = c.arguments;
    ParseCommandLine(text.data());
    EXPECT_EQ(unattended, c.unattended_after) << c.arguments;
    EXPECT_STREQ(destination_folder, c.folder) << c.arguments;
  }
  // A folder longer than the 260 characters the place holds is cut there.
  std::string text = " -auto " + std::string(400, 'f');
  ParseCommandLine(text.data());
  EXPECT_EQ(TextLength(destination_folder), (size_t)DESTINATION_FOLDER_SIZE - 1);
}

using namespace image_test;

// The current folder (the one the program came from) is taken out of the DLL
// search before anything loads, and the shell library is loaded by its full path.
TEST(StartUp, KeepsPlantedLibrariesOut) {
  Scratch dir;
  ASSERT_EQ(Shell(dir, "mkdir t && echo x > t/a.txt && cd t && zip -q ../a.zip a.txt && cd .. && " +
                           Quote(Bin("arkivo-sfx-build")) + " a.zip -o a.exe")
                .status,
            0);
  ChildResult run = RunChild([&] {
    std::string error;
    if (!HostLoadImage((dir / "a.exe").c_str(), &error)) return 9;
    HostSetCommandLine(("\"" + HostPathToWindows(dir / "a.exe") + "\" -info").c_str());
    exit_status = 0;  // what earlier tests in this process left behind
    ProgramEntry();
    return 8;
  });
  EXPECT_EQ(run.exit_code, 0);
  size_t no_current = run.calls.find("SetDllDirectoryA \"\"");
  size_t system_only = run.calls.find("SetDefaultDllDirectories 2048");
  size_t shell = run.calls.find("LoadLibraryA C:\\windows\\system32\\Shell32.dll");
  ASSERT_NE(no_current, std::string::npos) << run.calls;
  ASSERT_NE(system_only, std::string::npos) << run.calls;
  ASSERT_NE(shell, std::string::npos) << run.calls;
  EXPECT_LT(no_current, shell);
  EXPECT_LT(system_only, shell);
  EXPECT_EQ(run.calls.find("LoadLibraryA Shell32"), std::string::npos);
}
