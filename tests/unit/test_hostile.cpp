// Hostile archives (tests/e2e/hostile.py) run whole by arkivo-sfx-host: each
// ends within its time with the expected box and exit code, and leaves
// nothing outside the destination folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "image_support.h"

using namespace image_test;
namespace fs = std::filesystem;

namespace {

// Prefix that the cases match inside the last box's text; the text after it is not checked.
const char read_error[] = "Error reading ";

// One run of the host on hostile/<name>.exe. options go before the image name, status is the
// expected exit code, and box and icon are matched against the last box line.
struct Case {
  const char* name;
  const char* options;
  const char* setup;  // shell command run in the case folder first
  int status;
  const char* box;  // a text the last box contains
  const char* icon;
};

TEST(Hostile, Archives) {
  Scratch dir;
  // Makes a one-file image whose destination is "out", then has hostile.py write its variants into
  // hostile/. Every case copies one of them, so a failure here stops the test.
  Outcome made = Shell(dir, "echo hello > a.txt && zip -q base.zip a.txt && " +
                                Quote(Bin("arkivo-sfx-build")) + " base.zip -o base.exe --folder out && " +
                                "python3 " + Quote(std::string(ARKIVO_SOURCE_DIR) + "/tests/e2e/hostile.py") +
                                " base.exe hostile");
  ASSERT_EQ(made.status, 0) << made.err;
  const Case cases[] = {
      {"claims-4gb", "", "", 2, read_error, "error"},
      // The bomb runs until the disk is full, or until the user stops it.
      {"bomb", "", "", 0, "1 file(s) unzipped successfully", "none"},
      {"bomb", "--fail-write 200", "", 2, "Possible cause: disk full.", "error"},
      {"bomb", "--click-during-run --answer yes", "", 1, "Abort unzip operation?", "question"},
      {"backward", "", "", 2, read_error, "error"},
      {"self", "", "", 2, read_error, "error"},
      {"skip-backward", "--answer no", "mkdir out && echo keep > out/keep.txt", 2, read_error, "error"},
      {"many-empty", "", "", 0, "10000 file(s) unzipped successfully", "none"},
      {"long-name", "", "", 2, "longer than are allowed", "error"},
      {"long-extra", "", "", 2, read_error, "error"},
      {"long-subfield", "", "", 0, "1 file(s) unzipped successfully", "none"},
  };
  // Each case starts from a freshly emptied case folder holding only the image copy, so entries
  // left by one case cannot pass or fail the next case's folder check.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.options);
    std::string folder = dir / "case";
    fs::remove_all(folder);
    fs::create_directory(folder);
    fs::copy_file(dir / ("hostile/" + std::string(c.name) + ".exe"), folder + "/image.exe");
    // An empty setup adds nothing. Otherwise the && chain keeps the host from starting when the
    // setup command fails.
    std::string setup = c.setup[0] ? std::string(c.setup) + " && " : "";
    // timeout 120 bounds each run. A run it kills exits with 124, which no case expects, so a hang
    // shows up as a status mismatch.
    Outcome o = Shell(dir, "cd case && " + setup + "timeout 120 " + Quote(Bin("arkivo-sfx-host")) + " " +
                               c.options + " image.exe");
    EXPECT_EQ(o.status, c.status) << o.out << o.err;
    // Takes the last "box" line. The substring runs from just after that newline to the next
    // newline, giving tab-separated fields.
    size_t last = o.out.rfind("\nbox\t");
    ASSERT_NE(last, std::string::npos) << o.out;
    std::string box = o.out.substr(last + 1, o.out.find('\n', last + 1) - last - 1);
    EXPECT_NE(box.find(c.box), std::string::npos) << box;
    // Tabs on both sides make the icon match a whole field, so "error" cannot match inside another
    // field's text.
    EXPECT_NE(box.find(std::string("\t") + c.icon + "\t"), std::string::npos) << box;
    EXPECT_NE(o.out.find("exit\t" + std::to_string(c.status)), std::string::npos);
    // Any entry other than image.exe and out means the run wrote outside the destination folder.
    for (auto& entry : fs::directory_iterator(folder)) {
      std::string name = entry.path().filename().string();
      EXPECT_TRUE(name == "image.exe" || name == "out") << "outside the destination: " << name;
    }
    if (std::string(c.name) == "skip-backward") {
      // This case answers "no" after its setup made out/keep.txt, and the file must come through
      // the failed run unchanged.
      EXPECT_EQ(ReadText(folder + "/out/keep.txt"), "keep\n");
    }
  }
}

}  // namespace
