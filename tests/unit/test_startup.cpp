// Start-up spine: the program-name split and the info switch.
#include <gtest/gtest.h>

#include "startup/command_line.h"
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
