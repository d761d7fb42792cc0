// Spanned sets: disk labels, the disk prompts and the volume files; and the
// hand-over to the archiver.
#include "archive/spanned.h"
#include "dest/launch.h"
#include "engine_fixture.h"

namespace {

class SpannedTest : public EngineTest {
 protected:
  // Disk folders under the test root: disk1, disk2, ...; drive A: shows one.
  fs::path Disk(int n) { return root / ("disk" + std::to_string(n)); }
  void MakeDisk(int n, const std::string& label, const std::string& volume_name,
                const std::string& bytes) {
    fs::create_directories(Disk(n));
    if (!label.empty()) WriteHostFile(Disk(n) / ".windows-label", label + "\n");
    if (!volume_name.empty()) WriteHostFile(Disk(n) / volume_name, bytes);
  }
  void Insert(const fs::path& folder) { HostMapDrive('A', folder.c_str(), DRIVE_REMOVABLE); }
  // At each box: the next folder goes into the drive (an empty path: none).
  void SwapAtBoxes(std::vector<fs::path> folders) {
    auto queue = std::make_shared<std::vector<fs::path>>(std::move(folders));
    HostBeforeBox([this, queue](const char*) {
      if (queue->empty()) return;
      if (!queue->front().empty()) Insert(queue->front());
      queue->erase(queue->begin());
    });
  }
  std::string ReadOpenVolume() {
    char buffer[64] = "";
    UINT n = _lread(archive_file, buffer, sizeof buffer - 1);
    return n == (UINT)HFILE_ERROR ? "" : std::string(buffer, n);
  }
  void SetUp() override {
    EngineTest::SetUp();
    CopyText(executable_path, "A:\\INSTALL.EXE", EXECUTABLE_PATH_SIZE);
    exit_status = 0;
  }
  void TearDown() override {
    HostBeforeBox(nullptr);
    exit_status = 0;
    EngineTest::TearDown();
  }
};

TEST_F(SpannedTest, DiskNumberFromTheLabel) {
  struct Case {
    const char* label;  // null: the drive is not there, the query fails
    int number;
  } cases[] = {
      {"PKBACK# 001", 1},   {"PKBACK#.001", 1},  {"PKBACK# 003", 3}, {"PKBACK# 12A", 12},
      {"PKBACK#  x7", 7},   {"PKBACK#001", -1},  {"pkback# 001", -1}, {"PKBACK# ", -1},
      {"PKBACK#.abc", -1},  {"PKBACK", -1},      {"", -1},            {nullptr, -1},
  };
  for (const Case& c : cases) {
    fs::remove_all(Disk(1));
    HostUnmapDrive('A');
    if (c.label) {
      MakeDisk(1, "", "", "");
      WriteHostFile(Disk(1) / ".windows-label", std::string(c.label) + "\n");
      Insert(Disk(1));
    }
    EXPECT_EQ(ReadDiskNumber("A:"), c.number) << (c.label ? c.label : "(no drive)");
  }
}

TEST_F(SpannedTest, VolumePaths) {
  struct Case {
    const char* executable;
    bool use_exe;
    const char* volume;
  } cases[] = {
      {"A:\\INSTALL.EXE", false, "A:\\INSTALL.ZIP"}, {"A:\\INSTALL.EXE", true, "A:\\INSTALL.EXE"},
      {"A:\\setup.exe", false, "A:\\setup.ZIP"},     {"A:\\my.set.exe", true, "A:\\my.set.EXE"},
      {"A:\\SETUP", true, "A:\\SETUP.EXE"},          {"A:\\dir.x\\SETUP", false, "A:\\dir.x\\SETUP.ZIP"},
  };
  for (const Case& c : cases) {
    CopyText(executable_path, c.executable, EXECUTABLE_PATH_SIZE);
    char path[264];
    VolumePath(path, c.use_exe);
    EXPECT_STREQ(path, c.volume) << c.executable;
  }
  // The longest executable path: the volume path stays within its room.
  std::string longest = "A:\\" + std::string(EXECUTABLE_PATH_SIZE - 4, 'n');
  CopyText(executable_path, longest.c_str(), EXECUTABLE_PATH_SIZE);
  char path[264 + 8];
  memset(path, 'x', sizeof path);
  VolumePath(path, true);
  EXPECT_EQ(strlen(path), 263u);
  EXPECT_EQ(path[264], 'x');
}

// Each prompt as the user meets it: the boxes shown, what the drive held at
// each, and the disk that ends up open.
TEST_F(SpannedTest, Prompts) {
  MakeDisk(1, "PKBACK# 001", "INSTALL.ZIP", "one");
  MakeDisk(2, "PKBACK# 002", "INSTALL.ZIP", "two");
  MakeDisk(3, "", "", "");                                 // empty drive
  MakeDisk(4, "OTHERSET", "INSTALL.ZIP", "other");         // a disk of another set
  const std::string ask2 = "Please insert disk 2 in drive A:.";
  const std::string missing2 =
      "The disk in the drive appears to be\nmissing or has an incorrect label.\nInsert disk number 2.";
  struct Case {
    const char* name;
    int start;                   // disk in the drive when asked
    std::vector<int> swaps;      // inserted at each box
    std::vector<const char*> answers;
    std::vector<std::string> texts;  // the boxes
    int code;                    // 0: disk 2's volume is open
    std::string volume;
  } cases[] = {
      {"right disk", 2, {}, {}, {}, 0, "two"},
      {"disk 1, then disk 2", 1, {2}, {"ok"}, {ask2}, 0, "two"},
      {"disk 1 twice, then disk 2", 1, {1, 2}, {"ok", "ok"}, {ask2, ask2}, 0, "two"},
      {"empty, then Retry with disk 2", 3, {2}, {"retry"}, {missing2}, 0, "two"},
      {"empty, Retry empty, Retry disk 1, OK disk 2", 3, {3, 1, 2}, {"retry", "retry", "ok"},
       {missing2, missing2, ask2}, 0, "two"},
      {"Ignore with another set", 4, {4}, {"ignore"}, {missing2}, 0, "other"},
      {"Abort", 3, {}, {"abort"}, {missing2}, 2, ""},
      {"Cancel", 1, {}, {"cancel"}, {ask2}, 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostReset();
    HostMapDrive('C', root.c_str());
    Insert(Disk(c.start));
    std::vector<fs::path> swaps;
    for (int n : c.swaps) swaps.push_back(Disk(n));
    SwapAtBoxes(swaps);
    for (const char* a : c.answers) HostAddAnswer(a);
    exit_status = 0;
    current_disk = 1;
    int code = Guarded([] { RequestDisk(2, false); });
    ASSERT_EQ(HostBoxes().size(), c.texts.size());
    for (size_t i = 0; i < c.texts.size(); i++) {
      const HostBox& box = HostBoxes()[i];
      EXPECT_EQ(box.text, c.texts[i]);
      EXPECT_EQ(box.title, "Arkivo Self-Extractor");
      bool label_missing = c.texts[i] == missing2;
      EXPECT_EQ(box.buttons, label_missing ? "ABORTRETRYIGNORE" : "OKCANCEL");
      EXPECT_EQ(box.icon, label_missing ? "question" : "none");
    }
    EXPECT_EQ(code, c.code);
    if (code == 0) {
      EXPECT_EQ(current_disk, 2);
      EXPECT_EQ(ReadOpenVolume(), c.volume);
    } else {
      EXPECT_EQ(exit_status, EXIT_DECLINED);
      EXPECT_EQ(archive_file, 0);
    }
    if (archive_file) _lclose(archive_file);
    archive_file = 0;
  }
}

TEST_F(SpannedTest, OpenVolumeIsClosedAndTheNextOneOpenedFromItsStart) {
  MakeDisk(1, "PKBACK# 001", "INSTALL.EXE", "first volume");
  MakeDisk(2, "PKBACK# 002", "INSTALL.EXE", "second volume");
  Insert(Disk(1));
  ASSERT_EQ(Guarded([] { RequestDisk(1, true); }), 0);
  EXPECT_EQ(ReadOpenVolume(), "first volume");
  SwapAtBoxes({Disk(2)});
  ASSERT_EQ(Guarded([] { RequestDisk((uint16_t)(current_disk + 1), true); }), 0);
  EXPECT_EQ(current_disk, 2);
  EXPECT_EQ(ReadOpenVolume(), "second volume");
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "Please insert disk 2 in drive A:.");
}

TEST_F(SpannedTest, AcceptedDiskWithoutItsVolumeFileIsHeaderCorrupt) {
  MakeDisk(2, "PKBACK# 002", "", "");
  Insert(Disk(2));
  EXPECT_EQ(Guarded([] { RequestDisk(2, false); }), 2);
  ExpectOneError(
      "Arkivo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error");
  EXPECT_EQ(current_disk, 2);
  EXPECT_EQ(archive_file, 0);
}

// The walk across disks: a signature, a local header and member data cut by
// the ends of volumes, the spanning marker first, the central directory last.
TEST_F(SpannedTest, WalkAcrossDisks) {
  std::string big(5000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 13);
  ZipImage zip = BuildZip({{"a.txt", "alpha"}, {"b.bin", big, 8}, {"c.txt", "gamma", 0}}, "");
  std::string archive = "PK\x07\x08" + zip.bytes;
  // Volumes end between the first signature and its header, inside b's
  // data, and right before c's signature: a record never straddles two
  // volumes, member data may.
  size_t c_header = archive.find("PK\x03\x04", 4 + 30 + 5 + 30 + 5);
  std::vector<size_t> cuts = {4 + 4, archive.size() / 2, c_header};
  std::vector<std::string> volumes;
  size_t at = 0;
  for (size_t cut : cuts) {
    volumes.push_back(archive.substr(at, cut - at));
    at = cut;
  }
  volumes.push_back(archive.substr(at));
  for (size_t i = 0; i < volumes.size(); i++)
    MakeDisk((int)i + 1, "PKBACK# 00" + std::to_string(i + 1), "INSTALL.ZIP", volumes[i]);
  spanned = true;
  volumes_are_exe = false;
  Insert(Disk(1));
  SwapAtBoxes({Disk(2), Disk(3), Disk(4)});
  int code = Guarded([] {
    PositionArchive();
    WalkArchive();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(Out("a.txt"), "alpha");
  EXPECT_TRUE(Out("b.bin") == big);
  EXPECT_EQ(Out("c.txt"), "gamma");
  EXPECT_EQ(current_disk, 4);
  ASSERT_EQ(HostBoxes().size(), 3u);
  EXPECT_EQ(HostBoxes()[2].text, "Please insert disk 4 in drive A:.");
}

// The last volume ends with the end record, which names its own disk: a read
// that runs out there is read error 2 (member data) or 8 (a signature), and
// no disk after the last is asked for. A read that comes up short before the
// end of its volume is a read error too, not the next disk.
TEST_F(SpannedTest, NoDiskPastTheLastAndNoDiskChangeInMidVolume) {
  std::string big(6000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = (char)(i * 7 + i / 13);
  ZipImage zip = BuildZip({{"a.txt", "alpha"}, {"b.bin", big, 0}}, "");
  // The end record without its comment, on the second disk.
  std::string end = zip.bytes.substr(zip.bytes.rfind("PK\x05\x06"), 20) + std::string(2, 0);
  end[4] = 1;
  size_t cut = zip.bytes.size() / 2;  // inside b's data
  size_t b_end = zip.bytes.find("PK\x01\x02");
  struct Case {
    const char* what;
    std::string second;  // disk 2's volume
    int short_read;      // the Nth read comes back short, or 0
    const char* code;
    size_t boxes;
  } cases[] = {
      {"data cut", zip.bytes.substr(cut, 100) + end, 0, " <2>", 2},
      // Two bytes over b's data: the signatures are read out of step and
      // the end record is passed over until the volume runs out.
      {"signature cut", zip.bytes.substr(cut, b_end - cut) + "ab" + end, 0, " <8>", 2},
      // The first read of b's data (after a's signature, header, name and
      // data, b's signature, header and name) comes back short on disk 1.
      {"short in mid-volume", zip.bytes.substr(cut), 8, " <2>", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root / "out");
    size_t boxes = HostBoxes().size();
    MakeDisk(1, "PKBACK# 001", "INSTALL.ZIP", zip.bytes.substr(0, cut));
    MakeDisk(2, "PKBACK# 002", "INSTALL.ZIP", c.second);
    spanned = true;
    volumes_are_exe = false;
    Insert(Disk(1));
    // Disk 2 at the first prompt; a prompt after it is cancelled.
    HostBeforeBox([this, first = true](const char*) mutable {
      if (first) Insert(Disk(2));
      else HostAddAnswer("cancel");
      first = false;
    });
    if (c.short_read) HostFailRead(c.short_read, true);
    int code = Guarded([] {
      PositionArchive();
      WalkArchive();
    });
    HostFailRead(0, true);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(Out("a.txt"), "alpha");
    ASSERT_EQ(HostBoxes().size() - boxes, c.boxes);
    const std::string& text = HostBoxes().back().text;
    EXPECT_EQ(text.substr(0, 17), "Error reading A:\\");
    EXPECT_EQ(text.substr(text.size() - 4), c.code) << text;
    if (archive_file) _lclose(archive_file);
    archive_file = 0;
    current_disk = 1;
  }
}

TEST_F(SpannedTest, CancelAtTheNextDiskLeavesNoHalfMember) {
  std::string big(6000, 'q');
  ZipImage zip = BuildZip({{"a.txt", "alpha"}, {"b.txt", big}}, "");
  size_t cut = zip.bytes.size() / 2;  // inside b's data
  MakeDisk(1, "PKBACK# 001", "INSTALL.ZIP", zip.bytes.substr(0, cut));
  MakeDisk(2, "PKBACK# 002", "INSTALL.ZIP", zip.bytes.substr(cut));
  spanned = true;
  Insert(Disk(1));
  HostAddAnswer("cancel");
  int code = Guarded([] {
    PositionArchive();
    WalkArchive();
  });
  EXPECT_EQ(code, 2);
  EXPECT_EQ(output_file, 0);
  EXPECT_EQ(Out("a.txt"), "alpha");
  EXPECT_FALSE(Exists("out/b.txt"));  // not left half-written
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].buttons, "OKCANCEL");
}

// Run Arkivo: the command line that is started, or the notice.
TEST_F(SpannedTest, LaunchArchiver) {
  const char* key = "arkivo\\shell\\open\\command";
  const std::string notice = MessageText(27);
  std::string over_limit = "C:\\Tools\\" + std::string(260, 'a') + ".exe";
  struct Case {
    const char* name;
    const char* command;  // null: not registered
    bool shift;
    bool spanned_set, volumes_exe;
    UINT result;          // what WinExec returns
    const char* line;     // null: not started
    bool started;
  } cases[] = {
      {"with arguments", "C:\\Tools\\arc.exe \"%1\"", false, false, false, 33,
       "C:\\Tools\\arc.exe \"C:\\Down\\data.exe\"", true},
      {"without arguments", "C:\\Tools\\arc.exe", false, false, false, 33,
       "C:\\Tools\\arc.exe \"C:\\Down\\data.exe\"", true},
      {"quoted path with blanks", "\"C:\\Program Files\\Arc\\arc.exe\" \"%1\"", false, false, false,
       33, "\"C:\\Program Files\\Arc\\arc.exe\" \"C:\\Down\\data.exe\"", true},
      {"quoted path without its closing quote", "\"C:\\Program Files\\arc.exe", false, false, false,
       33, "\"C:\\Program Files\\arc.exe \"C:\\Down\\data.exe\"", true},
      {"spanned, .ZIP volumes", "C:\\Tools\\arc.exe \"%1\"", false, true, false, 33,
       "C:\\Tools\\arc.exe \"C:\\Down\\data.zip\"", true},
      {"spanned, .EXE volumes", "C:\\Tools\\arc.exe \"%1\"", false, true, true, 33,
       "C:\\Tools\\arc.exe \"C:\\Down\\data.exe\"", true},
      {"Shift held", "C:\\Tools\\arc.exe \"%1\"", true, false, false, 33, nullptr, false},
      {"not registered", nullptr, false, false, false, 33, nullptr, false},
      {"over 260 characters", over_limit.c_str(), false, false, false, 33, nullptr, false},
      {"program not found", "C:\\Program Files\\arc.exe", false, false, false, 2,
       "C:\\Program \"C:\\Down\\data.exe\"", false},
      {"WinExec out of memory", "C:\\Tools\\arc.exe", false, false, false, 0,
       "C:\\Tools\\arc.exe \"C:\\Down\\data.exe\"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostReset();
    CopyText(executable_path, "C:\\Down\\data.exe", EXECUTABLE_PATH_SIZE);
    HostSetRegistryValue(key, c.command);
    HostSetShiftDown(c.shift);
    HostSetWinExecResult(c.result);
    spanned = c.spanned_set;
    volumes_are_exe = c.volumes_exe;
    EXPECT_EQ(LaunchArchiver(), c.started);
    std::vector<std::string> execs;
    for (const std::string& call : HostCallLog())
      if (call.rfind("WinExec ", 0) == 0) execs.push_back(call);
    if (c.line) {
      ASSERT_EQ(execs.size(), 1u);
      EXPECT_EQ(execs[0], std::string("WinExec 1 ") + c.line);
    } else {
      EXPECT_TRUE(execs.empty());
    }
    if (c.started) {
      EXPECT_TRUE(HostBoxes().empty());
      EXPECT_EQ(HostTranscript(), std::string("launch\t") + HostEscape(c.line) + "\n");
    } else {
      ASSERT_EQ(HostBoxes().size(), 1u);
      const HostBox& box = HostBoxes()[0];
      EXPECT_EQ(box.buttons, "OK");
      EXPECT_EQ(box.title, "Arkivo Self-Extractor");
      EXPECT_EQ(box.text, c.line ? "Arkivo could not be started:\n" + std::string(c.line) : notice);
      EXPECT_EQ(HostTranscript().find("launch"), std::string::npos);
    }
  }
  spanned = volumes_are_exe = false;
  HostSetShiftDown(false);
}

}  // namespace
