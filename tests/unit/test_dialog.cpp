// The main dialog over the headless windows: initialisation, Unzip with its
// refusals, whole runs over small archives, the progress timer and the abort
// question. What the user does during a run happens at the message pump.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "engine_fixture.h"
#include "inflate_support.h"
#include "ui/meter.h"
#include "ui/password.h"

namespace {

// These buffers are handed to the extraction state as caption, info text and message storage, so
// each test writes into storage this file owns.
char caption_block[CUSTOM_CAPTION_SIZE];
char info_block[INFO_TEXT_SIZE];
char message_block[MESSAGE_BUFFER_SIZE];
// Returns 0. Its address only makes the shell function pointers non-null, which together with
// new_shell is what brings the Browse button.
INT_PTR ShellFunction() { return 0; }

// The name is the file part of executable_path. CaptionAndIntroductionRules passes the generic
// words when that name is too long.
std::string Intro(const std::string& name) {
  return "To unzip all files in " + name + " to the specified folder press the Unzip button.";
}

class MainDialog : public ::testing::Test {
 protected:
  fs::path root;  // drive C:
  std::vector<uint8_t> block = TemplateBlock(MainDialogTemplateBytes());
  // Called at each PeekMessageA while a run is in progress, with its number in the run.
  std::function<void(unsigned)> during_run;
  // Counts only peeks made while a run is in progress. It is reset only in SetUp, so a second run
  // in the same test continues the count.
  unsigned run_peeks = 0;

  void SetUp() override {
    message_buffer = message_block;
    SetUpExtractionState();  // with the message table
    BuildSignatures();
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array rather than
    // a literal.
    char pattern[] = "/tmp/arkivo-dialog-XXXXXX";
    root = mkdtemp(pattern);
    HostMapDrive('C', root.c_str());
    fs::create_directories(root / "Downloads");
    // A zeroed caption is an empty custom caption, so the default caption rules apply unless a
    // test copies one in.
    FillMemoryBytes(caption_block, 0, sizeof caption_block);
    custom_caption = caption_block;
    info_text = info_block;
    message_buffer = message_block;
    CopyText(executable_path, "C:\\Downloads\\setup.exe", EXECUTABLE_PATH_SIZE);
    CopyText(destination_folder, "C:\\Out", DESTINATION_FOLDER_SIZE);
    // All three pointers non-null together with new_shell is the one combination that shows
    // Browse, per BrowseNeedsAllShellFunctionsAndTheNewShell.
    shell_browse_for_folder = shell_get_malloc = shell_get_path_from_id_list = &ShellFunction;
    new_shell = true;
    double_byte_font = nullptr;
    overwrite_without_prompting = false;
    unattended = false;
    encrypted_flag = false;
    stored_password = nullptr;
    spanned = volumes_are_exe = false;
    current_disk = 1;
    // Globals that a previous test or run may have left set are brought back to the state before
    // any dialog.
    main_dialog = nullptr;
    meter_visible = false;
    progress_timer = 0;
    run_in_progress = false;
    exit_status = 0;
    output_file = 0;
    output_name[0] = 0;
    // HostCursorName reports these two as "wait" and "arrow".
    wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
    arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterMeterClass(nullptr);
    during_run = nullptr;
    run_peeks = 0;
    // The hook forwards only when a run is in progress and a test set during_run, so idle pumps
    // before Unzip or after the run are not counted.
    HostOnPeek([this](unsigned) {
      if (run_in_progress && during_run) during_run(++run_peeks);
    });
    // docs/a.txt is deflated (method 8), and the other two members use the default method. The
    // sizes total 8 + 3000 + 200000 = 203008 bytes.
    WriteArchive({{"readme.txt", "read me\n"},
                  {"docs/a.txt", std::string(3000, 'a'), 8},
                  {"docs/big.bin", std::string(200000, 'b')}});
  }
  void TearDown() override {
    // The run or a test may leave either handle open. Both are closed before the tree is removed.
    if (archive_file > 0) _lclose(archive_file);
    archive_file = 0;
    if (output_file > 0) _lclose(output_file);
    output_file = 0;
    fs::remove_all(root);
    // Other suites expect no dialog: boxes without an owner.
    main_dialog = nullptr;
    unattended = false;
    double_byte_font = nullptr;
    meter_visible = false;
  }
  // The self-extractor C:\Downloads\setup.exe with these members, opened as
  // the archive; a small archive with the total of their sizes.
  void WriteArchive(const std::vector<ZipMember>& members) {
    // The same path is rewritten and reopened, so the previous handle is closed first.
    if (archive_file > 0) _lclose(archive_file);
    ZipImage image = BuildZip(members);
    WriteHostFile(root / "Downloads" / "setup.exe", image.bytes);
    archive_file = _lopen("C:\\Downloads\\setup.exe", OF_READ | OF_SHARE_DENY_WRITE);
    ASSERT_GT(archive_file, 0);
    build_parameters = BuildParameterBlock{};
    build_parameters.first_header_offset = image.first_header_offset;
    // This archive's end offset stays well below 0x80000, which leaves the meter hidden until the
    // timer fires. Tests that want it at once set 0x80000.
    build_parameters.end_record_offset = (uint32_t)image.bytes.size() - 29;
    build_parameters.complete_word = 0xFFFF;
    // total_size is the sum of uncompressed sizes, and the meter's percentages are taken of it.
    // For the default members it is 203008.
    for (const ZipMember& m : members) build_parameters.total_size += (uint32_t)m.data.size();
  }
  INT_PTR Run() {
    return DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(block.data()),
                                   nullptr, MainDialogProc, 0);
  }
  // Runs the dialog with the user pressing Unzip once and then Close.
  INT_PTR RunUnzipOnce() {
    // The first idle moment presses Unzip. The next, after the run and its box, presses Close.
    HostAtIdle([] { HostUserClick(IDOK); });
    HostAtIdle([] { HostUserClick(IDCANCEL); });
    return Run();
  }
  // Matches the whole box text exactly, not a prefix.
  std::vector<HostBox> BoxesWith(const std::string& text) {
    std::vector<HostBox> found;
    for (const HostBox& box : HostBoxes())
      if (box.text == text) found.push_back(box);
    return found;
  }
  // Lists C:\<folder> as relative paths, with folders ending in '/'. A folder that was never
  // created gives an empty set instead of an error.
  std::set<std::string> Extracted(const char* folder = "Out") {
    return fs::exists(root / folder) ? TreeOf(root / folder) : std::set<std::string>();
  }
  // The three files plus the folder entry that docs/a.txt and docs/big.bin create.
  const std::set<std::string> all_files = {"readme.txt", "docs/", "docs/a.txt", "docs/big.bin"};
};

TEST_F(MainDialog, InitialisationShowsNameCaptionAndFolder) {
  // The overwrite check box starts checked when this global is set.
  overwrite_without_prompting = true;
  HWND dialog = nullptr;
  HostAtIdle([&] {
    dialog = HostActiveDialog();
    EXPECT_EQ(main_dialog, dialog);
    EXPECT_EQ(HostWindowText(dialog), "Arkivo Self-Extractor - setup.exe");
    EXPECT_EQ(HostControlOf(dialog, ID_INTRO).text, Intro("setup.exe"));
    EXPECT_EQ(HostControlOf(dialog, ID_FOLDER).text, "C:\\Out");
    EXPECT_EQ(HostControlOf(dialog, ID_FOLDER).limit, 260);
    EXPECT_EQ(HostControlOf(dialog, ID_OVERWRITE).check, BST_CHECKED);
    EXPECT_FALSE(HostControlOf(dialog, ID_HIDDEN_CHECKBOX).visible);
    EXPECT_TRUE(HostControlOf(dialog, ID_METER).exists);
    EXPECT_FALSE(HostControlOf(dialog, ID_METER).visible);
    EXPECT_TRUE(HostControlOf(dialog, ID_STATUS).visible);
    EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "");
    EXPECT_TRUE(HostControlOf(dialog, ID_BROWSE).exists);
    EXPECT_EQ(HostFocus(dialog), GetDlgItem(dialog, ID_FOLDER));
    EXPECT_EQ(HostActiveWindow(), dialog);
    RECT rect;
    GetWindowRect(dialog, &rect);
    // The dialog is centred on the host's 1024 by 768 screen. For a width of 300 the left edge
    // would be 362.
    EXPECT_EQ(rect.left, (1024 - (rect.right - rect.left)) / 2);
    EXPECT_EQ(rect.top, (768 - (rect.bottom - rect.top)) / 2);
  });
  Run();
  // Nothing was queued, so the dialog ends without a run, and there are no boxes and no output.
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_TRUE(Extracted().empty());
}

TEST_F(MainDialog, DoubleByteFontGoesToTheIntroductionAndStatusLine) {
  LOGFONTA description{};
  description.lfHeight = 14;
  double_byte_font = CreateFontIndirectA(&description);
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    LRESULT font = reinterpret_cast<LRESULT>(double_byte_font);
    // The double-byte font reaches only the introduction and the status line. The folder label
    // keeps the template's font.
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_INTRO, WM_GETFONT, 0, 0), font);
    EXPECT_EQ(SendDlgItemMessageA(dialog, ID_STATUS, WM_GETFONT, 0, 0), font);
    EXPECT_NE(SendDlgItemMessageA(dialog, ID_FOLDER_LABEL, WM_GETFONT, 0, 0), font);
  });
  Run();
}

TEST_F(MainDialog, CaptionAndIntroductionRules) {
  const struct {
    const char* path;
    uint32_t flags;
    const char* custom;
    const char* caption;
    const char* intro_name;
  } cases[] = {
      {"C:\\a\\abcdefghijklmnopqrst.exe", 0, "", "Arkivo Self-Extractor - abcdefghijklmnopqrst.exe",
       "abcdefghijklmnopqrst.exe"},
      {"C:\\a\\abcdefghijklmnopqrstu.exe", 0, "", "Arkivo Self-Extractor - abcdefghijklmnopqrstu.exe",
       "this self-extractor file"},
      {"C:\\a\\setup.exe", BF_SETUP_CAPTION, "", "Setup", "setup.exe"},
      {"C:\\a\\setup.exe", BF_SETUP_CAPTION, "My Product", "My Product", "setup.exe"},
      {"C:\\a\\setup.exe", 0, "My Product", "Arkivo Self-Extractor - setup.exe", "setup.exe"},
  };
  // The caption always carries the full name. The introduction uses the name up to 24 characters
  // (20 letters plus ".exe"), and at 25 it uses the generic words. BF_SETUP_CAPTION gives "Setup",
  // or the custom caption when one is set. Without the flag a custom caption is ignored.
  for (const auto& c : cases) {
    CopyText(executable_path, c.path, EXECUTABLE_PATH_SIZE);
    build_parameters.flags = c.flags;
    CopyText(custom_caption, c.custom, CUSTOM_CAPTION_SIZE);
    HostAtIdle([&] {
      HWND dialog = HostActiveDialog();
      EXPECT_EQ(HostWindowText(dialog), c.caption) << c.path;
      EXPECT_EQ(HostControlOf(dialog, ID_INTRO).text, Intro(c.intro_name)) << c.path;
    });
    Run();
  }
}

TEST_F(MainDialog, BrowseNeedsAllShellFunctionsAndTheNewShell) {
  const struct {
    bool browse, malloc, path, shell, present;
  } cases[] = {
      {true, true, true, true, true},    {false, true, true, true, false},
      {true, false, true, true, false},  {true, true, false, true, false},
      {true, true, true, false, false},
  };
  // Browse exists only in the first case, where all three functions are present and new_shell is
  // set. Each missing piece alone removes it.
  for (const auto& c : cases) {
    shell_browse_for_folder = c.browse ? &ShellFunction : nullptr;
    shell_get_malloc = c.malloc ? &ShellFunction : nullptr;
    shell_get_path_from_id_list = c.path ? &ShellFunction : nullptr;
    new_shell = c.shell;
    bool present = false;
    HostAtIdle([&] { present = HostControlOf(HostActiveDialog(), ID_BROWSE).exists; });
    Run();
    EXPECT_EQ(present, c.present) << c.browse << c.malloc << c.path << c.shell;
  }
}

TEST_F(MainDialog, FolderFieldStartsWithTheDefaultOrTheCurrentFolder) {
  const struct {
    const char* folder;
    const char* field;
  } cases[] = {
      {"C:\\Given", "C:\\Given"},
      {".", "C:\\Downloads"},  // the current folder
      {"", "C:\\Temp"},        // the default: TMP
  };
  // TMP carries a trailing backslash, yet the field shows C:\Temp without it.
  HostSetEnvironment("TMP", "C:\\Temp\\");
  HostSetCurrentDirectory((root / "Downloads").c_str());
  for (const auto& c : cases) {
    CopyText(destination_folder, c.folder, DESTINATION_FOLDER_SIZE);
    std::string field;
    HostAtIdle([&] { field = HostControlOf(HostActiveDialog(), ID_FOLDER).text; });
    Run();
    EXPECT_EQ(field, c.field) << c.folder;
  }
}

TEST_F(MainDialog, UnusableFoldersAreRefusedAndEnterThenMeansClose) {
  // In code page 932 the lead byte 0x81 takes the following 0x5C as its trail byte. The path
  // therefore holds a character whose second byte equals a backslash, and that is refused.
  HostSetCodePage(932);
  const struct {
    const char* typed;
    const char* box;
  } cases[] = {
      {"", "No folder specified."},
      {"C:\\\x81\x5C" "dir",
       "The selected folder contains unsupported\ncharacters, please choose a different folder."},
  };
  for (const auto& c : cases) {
    size_t boxes = HostBoxes().size();
    HostAtIdle([&] { HostUserType(ID_FOLDER, c.typed); });
    HostAtIdle([] { HostUserClick(IDOK); });
    // After a refusal Unzip stays enabled but Close becomes the default button, so Enter ends the
    // dialog.
    HostAtIdle([] {
      HWND dialog = HostActiveDialog();
      EXPECT_TRUE(HostControlOf(dialog, IDOK).enabled);
      EXPECT_EQ(HostControlOf(dialog, IDOK).style & 0xF, (DWORD)BS_PUSHBUTTON);
      EXPECT_EQ(HostControlOf(dialog, IDCANCEL).style & 0xF, (DWORD)BS_DEFPUSHBUTTON);
      HostUserKey(VK_RETURN);
    });
    // Enter reached the default Close button, so the dialog returns IDCANCEL without any run.
    EXPECT_EQ(Run(), IDCANCEL);
    ASSERT_EQ(HostBoxes().size(), boxes + 1);
    const HostBox& box = HostBoxes().back();
    EXPECT_EQ(box.text, c.box);
    EXPECT_EQ(box.title, "Arkivo Self-Extractor");
    EXPECT_EQ(box.icon, "error");
    // Error boxes are owned by the main dialog.
    EXPECT_TRUE(box.owned);
  }
  EXPECT_FALSE(fs::exists(root / "Out"));
  // A refused folder starts no run, creates no folder and leaves the exit status at 0.
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, SuccessfulRunReportsTheCountAndCanRunAgain) {
  std::string cursor_during_run;
  // The cursor is read at the first peek of the first run, that is, while extraction is under way.
  during_run = [&](unsigned n) {
    if (n == 1) cursor_during_run = HostCursorName();
  };
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([] {
    // The second run goes to a new folder with overwriting checked. The readme.txt written below
    // is therefore replaced without a question.
    HostUserType(ID_FOLDER, "C:\\Other");
    HostUserSetCheck(ID_OVERWRITE, true);
  });
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([] { HostUserClick(IDCANCEL); });
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  fs::create_directories(root / "Other");
  WriteHostFile(root / "Other" / "readme.txt", "old");  // overwritten without a question
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(cursor_during_run, "wait");
  EXPECT_EQ(HostCursorName(), "arrow");
  EXPECT_FALSE(run_in_progress);
  EXPECT_EQ(progress_timer, 0u);
  EXPECT_EQ(Extracted(), all_files);
  EXPECT_EQ(Extracted("Other"), all_files);
  EXPECT_EQ(ReadHostFile(root / "Other" / "readme.txt"), "read me\n");
  // The count covers files only: three files, while the docs/ folder is not counted.
  EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "3 file(s) unzipped successfully");
  ASSERT_EQ(HostBoxes().size(), 2u);
  for (const HostBox& box : HostBoxes()) {
    EXPECT_EQ(box.text, "3 file(s) unzipped successfully");
    EXPECT_EQ(box.buttons, "OK");
    EXPECT_EQ(box.icon, "none");
    EXPECT_TRUE(box.owned);
  }
  // The transcript shows the status line set before the success box appears.
  EXPECT_NE(HostTranscript().find("status\t3 file(s) unzipped successfully\nbox\tmain\t"
                                  "Arkivo Self-Extractor\t3 file(s) unzipped successfully\tOK\tnone\tok"),
            std::string::npos)
      << HostTranscript();
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, UnattendedRunStartsByItselfAndCloses) {
  unattended = true;
  bool user_asked = false;
  // This user callback returning false records whether the dialog ever waited for user input.
  HostSetIdleUser([&](HWND) {
    user_asked = true;
    return false;
  });
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  // In unattended mode the dialog presses Unzip by itself and closes after the run without showing
  // the success box. The status line is still set.
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_FALSE(user_asked);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(Extracted(), all_files);
  EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "3 file(s) unzipped successfully");
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, FailuresEndTheRunAsAborted) {
  const struct {
    const char* name;
    std::vector<ZipMember> members;
    bool existing;  // C:\Out\readme.txt is there before the run
    const char* answer;
    const char* box;
    int exit;
  } cases[] = {
      {"fatal error", {{"readme.txt", "read me\n"}, {"bad.txt", "data", 0, 0, 0x6000, 0x5A21, "", nullptr, "", true}},
       false, nullptr, "ZIP damaged: file C:\\Out\\bad.txt: Bad CRC", 2},
      {"cancel at the overwrite question", {{"readme.txt", "read me\n"}}, true, "cancel",
       "File C:\\Out\\readme.txt already exists.  Overwrite file?", 1},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh temporary root and fresh globals, so the fixture is torn down and
    // set up again in the loop.
    TearDown();
    SetUp();
    WriteArchive(c.members);
    if (c.existing) {
      fs::create_directories(root / "Out");
      WriteHostFile(root / "Out" / "readme.txt", "old");
    }
    if (c.answer) HostAddAnswer(c.answer);
    HWND dialog = nullptr;
    HostOnDialogReady([&](HWND d) { dialog = d; });
    bool user_asked = false;
    HostAtIdle([] { HostUserClick(IDOK); });
    HostSetIdleUser([&](HWND) {
      user_asked = true;
      return false;
    });
    Run();
    // After a failure the dialog ends on its own, without waiting for the user to press Close.
    EXPECT_FALSE(user_asked) << c.name;  // the dialog ended by itself
    EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "Unzip Aborted") << c.name;
    ASSERT_EQ(HostBoxes().size(), 1u) << c.name;
    // rfind at position 0 checks that the box text begins with the expected prefix, because the
    // damaged-ZIP text may continue.
    EXPECT_EQ(HostBoxes()[0].text.rfind(c.box, 0), 0u) << HostBoxes()[0].text;
    EXPECT_EQ(exit_status, c.exit) << c.name;
    EXPECT_EQ(HostCursorName(), "arrow") << c.name;
    EXPECT_FALSE(run_in_progress) << c.name;
  }
}

TEST_F(MainDialog, FailedPositioningIsAnIoError) {
  _lclose(archive_file);
  // No file is open under this handle, so the first positioning fails. It is reported as an I/O
  // error with status 2.
  archive_file = 0x7777;  // no such file
  HostAtIdle([] { HostUserClick(IDOK); });
  Run();
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "I/O error on file.  Possible cause: file transfer error.");
  EXPECT_EQ(exit_status, 2);
  EXPECT_TRUE(Extracted().empty());
  // Zeroed so that TearDown does not try to close this handle.
  archive_file = 0;
}

// The meter during a run: shown at once, after the timer, or never.
TEST_F(MainDialog, ProgressTimerDecidesWhenTheMeterShows) {
  // An end offset of 0x80000 or more, a spanned archive, or a SetTimer that fails shows the meter
  // at once. Otherwise the meter waits for the 500 ms timer. When total_size is set to 3 × 2048,
  // the timer's firing leaves the meter hidden, while 200000 shows it.
  const struct {
    const char* name;
    uint32_t end_record, flags, total;
    bool timer_fails;
    bool at_once;      // shown before any output
    bool after_timer;  // shown once 500 ms have passed
  } cases[] = {
      {"small", 0x7FFFF, 0, 200000, false, false, true},
      {"small, a third written", 0x7FFFF, 0, 3 * 2048, false, false, false},
      {"large", 0x80000, 0, 200000, false, true, true},
      {"spanned", 0x1000, BF_SPANNED, 200000, false, true, true},
      {"timer refused", 0x1000, 0, 200000, true, true, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    WriteArchive({{"big.bin", std::string(200000, 'b')}});
    build_parameters.end_record_offset = c.end_record;
    build_parameters.flags = c.flags;
    build_parameters.total_size = c.total;
    HostFailSetTimer(c.timer_fails);
    HWND dialog = nullptr, meter = nullptr;
    HostOnDialogReady([&](HWND d) {
      dialog = d;
      meter = GetDlgItem(d, ID_METER);
    });
    // The after-timer flags start true, and the check on looks below catches a run that brings
    // fewer than four looks.
    bool at_start = false, before_timer = false, after_timer = true, later = true;
    std::vector<uint32_t> looks;  // bytes written at each look
    during_run = [&](unsigned) {
      bool shown = IsWindowVisible(GetDlgItem(dialog, ID_METER)) != 0;
      EXPECT_EQ(shown, meter_visible) << c.name << " at " << bytes_written;
      // The meter and the status line take turns: exactly one of them is visible at each look.
      EXPECT_NE(shown, IsWindowVisible(GetDlgItem(dialog, ID_STATUS)) != 0) << c.name << " at " << bytes_written;
      // Peeks that bring no new bytes belong to the same look and are skipped.
      if (!looks.empty() && looks.back() == bytes_written) return;  // the same look
      looks.push_back(bytes_written);
      size_t n = looks.size();
      if (n == 1) {
        at_start = shown;
        // 499 ms is just short of the 500 ms timer.
        HostAdvanceClock(499);
      }
      if (n == 2) {
        before_timer = shown;
        HostAdvanceClock(20);  // the timer fires in this pump; the next buffer looks again
      }
      if (n == 3) {
        after_timer = shown;
        // Once the timer has fired, more time passing does not show the meter.
        HostAdvanceClock(1000);  // no second chance
      }
      if (n == 4) later = shown;
    };
    RunUnzipOnce();
    EXPECT_EQ(at_start, c.at_once) << c.name;
    EXPECT_EQ(before_timer, c.at_once) << c.name;
    EXPECT_EQ(after_timer, c.after_timer) << c.name;
    EXPECT_EQ(later, c.after_timer) << c.name;
    // The first buffer brings a look, the clock's moves of 20 ms or more bring
    // one at the next buffer, and otherwise only the member's end does.
    EXPECT_EQ(looks, (std::vector<uint32_t>{2048, 4096, 6144, 8192, 198656})) << c.name;
    // The meter paints only in the cases where it became visible after the timer.
    EXPECT_EQ(HostPaintCount(meter) > 0, c.after_timer) << c.name;
    // After the run the meter is hidden again and the status line is back.
    EXPECT_FALSE(HostControlOf(dialog, ID_METER).visible) << c.name;
    EXPECT_TRUE(HostControlOf(dialog, ID_STATUS).visible) << c.name;
    EXPECT_FALSE(meter_visible) << c.name;
    EXPECT_EQ(BoxesWith("1 file(s) unzipped successfully").size(), 1u) << c.name;
  }
}

TEST_F(MainDialog, MeterFollowsTheOutputOfALargeArchive) {
  WriteArchive({{"docs/big.bin", std::string(200000, 'b')}});
  // The offset is large enough that the meter shows from the start.
  build_parameters.end_record_offset = 0x80000;
  std::vector<LRESULT> positions;
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  during_run = [&](unsigned) {
    HostAdvanceClock(LOOK_INTERVAL_MS);  // time passes: the next buffer brings a look
    // The position is the percentage with the fraction dropped. For example, 65536 × 100 / 200000
    // = 32.768 gives 32.
    LRESULT position = SendDlgItemMessageA(dialog, ID_METER, METER_GETPOS, 0, 0);
    if (positions.empty() || positions.back() != position) positions.push_back(position);
  };
  RunUnzipOnce();
  // 65536, 131072 and 196608 of 200000 bytes.
  EXPECT_EQ(positions, (std::vector<LRESULT>{0, 32, 65, 98}));
  bool painted = false;
  // The meter's text names the member without its folder, from the left edge of the control.
  for (const HostTextOut& out : HostTextOuts())
    if (out.id == ID_METER && out.text == "Unzipping big.bin" && out.rect.left == 0 &&
        out.rect.right > 0)
      painted = true;
  EXPECT_TRUE(painted);
}

// The meter is repainted only when what it shows changes, yet every step
// that it showed when it repainted at each 64 KB (the percentage written so
// far, over the member being written then) still reaches the screen, in order.
TEST_F(MainDialog, MeterShowsEveryStepItShowedWhenRepaintingEach64KB) {
  // These sizes total 3006000 bytes, a large enough total to make more than 45 distinct steps.
  const std::vector<std::pair<std::string, size_t>> sizes = {
      {"one.bin", 700000}, {"two.bin", 5000}, {"three.bin", 1000}, {"four.bin", 2300000}};
  std::vector<ZipMember> members;
  for (const auto& [name, size] : sizes) members.push_back({name, std::string(size, 'm')});
  WriteArchive(members);
  build_parameters.end_record_offset = 0x80000;  // the meter shows from the start
  uint32_t total = build_parameters.total_size;

  // What the repaint at each step showed: full 2048-byte buffers count as
  // written, and every 65536 of them brings a step.
  std::vector<std::pair<int, std::string>> steps = {{0, "Unzipping one.bin"}};
  uint64_t written = 0, last = 0;
  for (const auto& [name, size] : sizes)
    for (size_t b = 0; b + 2048 <= size; b += 2048) {
      written += 2048;
      // A step comes once 65536 or more bytes have been written since the last step.
      if (written - last >= 65536) {
        last = written;
        // The percentage is floored. For example, 65536 × 100 / 3006000 gives 2, over the member
        // being written at that moment.
        steps.push_back({(int)(written * 100 / total), "Unzipping " + name});
      }
    }
  // The end of the run shows 100% over the last member.
  steps.push_back({100, "Unzipping four.bin"});
  // std::unique drops only adjacent repeats, such as two steps with the same percentage and
  // member.
  steps.erase(std::unique(steps.begin(), steps.end()), steps.end());

  RunUnzipOnce();
  // Each paint writes the done part, then the rest.
  std::vector<HostTextOut> outs;
  for (const HostTextOut& out : HostTextOuts())
    if (out.id == ID_METER) outs.push_back(out);
  ASSERT_EQ(outs.size() % 2, 0u);
  std::vector<std::pair<int, std::string>> painted;
  int paints = (int)outs.size() / 2;
  for (size_t i = 0; i < outs.size(); i += 2) {
    const RECT &done = outs[i].rect, &rest = outs[i + 1].rect;
    // The rest starts where the done part ends, so done.right is the filled width of the bar.
    ASSERT_EQ(rest.left, done.right);
    // At 100 pixels or more, each percent adds at least one pixel, so the percentage can be read
    // back from the width.
    ASSERT_GE(rest.right, 100);
    // This is the largest percentage whose width fits the done part. For a 200-pixel bar filled to
    // 64 pixels, 32 fits (64) and 33 does not (66).
    int percent = 0;
    while (percent < 100 && rest.right * (percent + 1) / 100 <= done.right) percent++;
    painted.push_back({percent, outs[i].text});
  }
  painted.erase(std::unique(painted.begin(), painted.end()), painted.end());
  EXPECT_EQ(painted, steps);
  EXPECT_GT(steps.size(), 45u);
  // Without repeats: a paint for each change, and a few for the dialog's own.
  EXPECT_LE(paints, (int)steps.size() + 4);
}

// While the meter is hidden the status line names each member in turn, and
// each name reaches the screen: the control repaints itself for its new text.
TEST_F(MainDialog, StatusLineNamesAndPaintsEachMemberWhileTheMeterIsHidden) {
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  std::vector<std::string> painted;  // the status line's text at each paint, by the last look
  // Each look replaces the list, so the one kept is from the last look and holds every paint up to
  // it.
  during_run = [&](unsigned) { painted = HostPaintedTexts(GetDlgItem(dialog, ID_STATUS)); };
  RunUnzipOnce();
  std::vector<std::string> names;
  for (const std::string& text : painted)
    if (text.rfind("Unzipping", 0) == 0 && (names.empty() || names.back() != text))
      names.push_back(text);
  EXPECT_EQ(names, (std::vector<std::string>{"Unzipping readme.txt", "Unzipping a.txt",
                                             "Unzipping big.bin"}));
  EXPECT_FALSE(meter_visible);
}

TEST_F(MainDialog, RunShorterThanTheTimerNeverPaintsTheMeter) {
  HWND meter = nullptr;
  HostOnDialogReady([&](HWND d) { meter = GetDlgItem(d, ID_METER); });
  // With the clock never moved, the run ends before the 500 ms timer, and the meter never paints.
  RunUnzipOnce();
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(HostPaintCount(meter), 0);
  for (const HostTextOut& out : HostTextOuts()) EXPECT_NE(out.id, ID_METER);
  EXPECT_EQ(Extracted(), all_files);
}

// Ends the nested dialog with 0 on Cancel, which closing the window also sends.
INT_PTR CALLBACK NestedProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && wparam == IDCANCEL) return EndDialog(dialog, 0);
  return FALSE;
}

TEST_F(MainDialog, TimerWaitsWhileAnotherPopupIsActive) {
  std::vector<uint8_t> nested = TemplateBlock(
      BuildDialogTemplate(0x90C800C4, 0, 0, 100, 40, "Nested", 8, "MS Sans Serif",
                          {{IDCANCEL, "button", "Cancel", 0x50010000, 10, 10, 40, 14}}));
  bool nested_done = false, in_nested = false, owner_disabled = false, shown_after_nested = true,
       shown_later = false;
  // At the second peek the clock reaches the timer, and a nested modal dialog owned by the main
  // one runs its own loop. The meter must stay hidden while that popup is active, and the timer
  // must stay set. Another 500 ms afterwards lets it show.
  during_run = [&](unsigned n) {
    // Peeks from the nested dialog's own loop are not part of the run's checks.
    if (in_nested) return;
    if (nested_done) shown_later = meter_visible;  // as the run goes on
    if (n == 2 && !nested_done) {
      nested_done = in_nested = true;
      HostAdvanceClock(500);
      HostAtIdle([&] {
        // A modal dialog disables its owner, which here is the main dialog.
        owner_disabled = !IsWindowEnabled(main_dialog);
        HostUserClose();
      });
      // The timer comes due while the nested dialog runs its own loop.
      DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(nested.data()),
                              main_dialog, NestedProc, 0);
      in_nested = false;
      shown_after_nested = meter_visible;
      EXPECT_NE(progress_timer, 0u);
      HostAdvanceClock(500);
    }
  };
  HostAtIdle([] { HostUserClick(IDOK); });  // and nothing queued behind it
  Run();
  EXPECT_TRUE(nested_done);
  EXPECT_TRUE(owner_disabled);
  EXPECT_FALSE(shown_after_nested);
  EXPECT_TRUE(shown_later);
}

TEST_F(MainDialog, InputOnTheDialogAsksWhetherToAbort) {
  HWND other = nullptr;
  const struct {
    const char* name;
    std::function<void()> act;
    bool asks;
  } cases[] = {
      {"left click on the dialog", [] { HostUserClick(0); }, true},
      {"click on the Help button", [] { HostUserClick(ID_HELP); }, true},
      {"click on the disabled Unzip button", [] { HostUserClick(IDOK); }, true},
      {"click on the title bar", [] { HostUserClickCaption(); }, true},
      {"key press", [] { HostUserKey('A'); }, true},
      {"character of a key going up",
       [] { PostMessageA(HostActiveDialog(), WM_CHAR, 'a', (LPARAM)0xC0000001u); }, true},
      {"character of a key going down", [] { PostMessageA(HostActiveDialog(), WM_CHAR, 'a', 1); },
       false},
      {"right click", [] { HostUserRightClick(0); }, false},
      {"mouse move", [] { PostMessageA(HostActiveDialog(), WM_MOUSEMOVE, 0, 0); }, false},
      {"click on another window", [&] { PostMessageA(other, WM_LBUTTONDOWN, 1, 0); }, false},
  };
  // Clicks on the dialog or its caption, key presses, and a WM_CHAR whose lParam has the key-up
  // bits set ask whether to abort. Right clicks, mouse moves, a key-down WM_CHAR and clicks on
  // another window do not.
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    // A separate window, created after SetUp, for the click that must be ignored.
    other = HostCreateWindow("static", "elsewhere", WS_VISIBLE, 0, 0, 50, 20, nullptr, 0);
    std::string cursor_after;
    during_run = [&](unsigned n) {
      // Each peek moves the clock a full interval, so input is looked at from the next buffer on.
      HostAdvanceClock(LOOK_INTERVAL_MS);  // time passes: the next buffer brings a look
      if (n == 2) c.act();
      // By the eighth peek the question has closed, and the wait cursor must be back.
      if (n == 8) cursor_after = HostCursorName();
    };
    RunUnzipOnce();  // No is the default answer: the run goes on
    std::vector<HostBox> asked = BoxesWith("Abort unzip operation?");
    ASSERT_EQ(asked.size(), c.asks ? 1u : 0u) << c.name;
    if (c.asks) {
      EXPECT_EQ(asked[0].buttons, "YESNO");
      EXPECT_EQ(asked[0].icon, "question");
      EXPECT_EQ(asked[0].answer, "no");  // the second button is the default
      EXPECT_TRUE(asked[0].owned);
    }
    EXPECT_EQ(cursor_after, "wait") << c.name;
    EXPECT_EQ(BoxesWith("3 file(s) unzipped successfully").size(), 1u) << c.name;
    // The click reaches no button, so besides the optional question there is only the success box.
    EXPECT_EQ(HostBoxes().size(), c.asks ? 2u : 1u) << c.name;  // the click reached no button
    EXPECT_EQ(Extracted(), all_files) << c.name;
    EXPECT_EQ(exit_status, 0) << c.name;
  }
}

TEST_F(MainDialog, YesToTheAbortQuestionEndsTheRun) {
  HostAddAnswer("yes");
  bool clicked = false;
  during_run = [&](unsigned) {
    HostAdvanceClock(LOOK_INTERVAL_MS);  // time passes: the next buffer brings a look
    // After 8 + 3000 bytes the first two members are done, so 20000 bytes falls inside
    // docs/big.bin.
    if (!clicked && bytes_written >= 20000) {  // inside docs/big.bin
      clicked = true;
      HostUserClick(0);
    }
  };
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  HostAtIdle([] { HostUserClick(IDOK); });
  Run();
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "Abort unzip operation?");
  EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "Unzip Aborted");
  // Answering Yes closes the half-written output, leaves the partial file on disk and sets status
  // 1. No success box follows.
  EXPECT_EQ(output_file, 0);  // the half-written file was closed
  EXPECT_EQ(exit_status, 1);
  EXPECT_TRUE(fs::exists(root / "Out" / "docs" / "big.bin"));
  EXPECT_LT(fs::file_size(root / "Out" / "docs" / "big.bin"), 200000u);
}

TEST_F(MainDialog, CloseDuringARunTakesEffectAfterIt) {
  // Closing during the run is held back: the run finishes with its success box, and then the
  // dialog ends with IDCANCEL without waiting for the user.
  during_run = [](unsigned n) {
    if (n == 2) HostUserClose();
  };
  bool user_asked = false;
  HostAtIdle([] { HostUserClick(IDOK); });
  HostSetIdleUser([&](HWND) {
    user_asked = true;
    return false;
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_FALSE(user_asked);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "3 file(s) unzipped successfully");
  EXPECT_EQ(Extracted(), all_files);
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, HelpAboutAndRunArkivo) {
  // Help, About and the archiver button each show an owned OK box and leave the dialog open. The
  // archiver is not found on the host.
  HostAtIdle([] { HostUserClick(ID_HELP); });
  HostAtIdle([] { HostUserClick(ID_ABOUT); });
  HostAtIdle([] { HostUserClick(ID_RUN_ARCHIVER); });
  bool still_open = false;
  HostAtIdle([&] { still_open = HostActiveDialog() != nullptr; });
  Run();
  EXPECT_TRUE(still_open);
  ASSERT_EQ(HostBoxes().size(), 3u);
  EXPECT_EQ(HostBoxes()[0].text,
            "To unzip all files in setup.exe press the \"Unzip\" button. Files will be unzipped to "
            "the folder specified in the \"Unzip To Folder\" field. This folder will be created if "
            "it does not exist.\n\nYou can also unzip this file with a standard zip utility like "
            "Arkivo or PKUNZIP.");
  EXPECT_EQ(HostBoxes()[1].text.rfind("This self-extracting Zip file was created by\n", 0), 0u);
  EXPECT_EQ(HostBoxes()[2].text.rfind("Arkivo not found on your system.\n\n", 0), 0u);
  for (const HostBox& box : HostBoxes()) {
    EXPECT_EQ(box.buttons, "OK");
    EXPECT_EQ(box.icon, "none");
    EXPECT_TRUE(box.owned);
  }
}

TEST(MainTemplate, MessageTableCarriesTheTableTemplate) {
  SetUpExtractionState();
  std::vector<uint8_t> bytes = MainDialogTemplateBytes();
  ASSERT_EQ(bytes.size(), (size_t)MAIN_TEMPLATE_SIZE);
  ASSERT_NE(message_table, nullptr);
  // Entry 52 of the message table holds exactly the bytes that MainDialogTemplateBytes returns.
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(MessageText(52));
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + MAIN_TEMPLATE_SIZE), bytes);
}


// ---- The password dialog and the folder browser -------------------------------

class PasswordDialog : public MainDialog {
 protected:
  // Counts the dialogs that come up with a password field, one for each time the user is asked.
  int password_dialogs = 0;
  void SetUp() override {
    MainDialog::SetUp();
    HostOnDialogReady([this](HWND d) {
      if (GetDlgItem(d, ID_PASSWORD)) password_dialogs++;
    });
  }
  void TearDown() override {
    // Wipes and frees any stored password so the next test starts without one. The ready hook is
    // cleared because it captures this fixture.
    ReleasePassword();
    HostOnDialogReady(nullptr);
    MainDialog::TearDown();
  }
  void Encrypted(const std::string& password, bool last_plain = false) {
    // The members keep the pointer from password.c_str(). It stays valid because WriteArchive uses
    // them before this function returns.
    std::vector<ZipMember> members = {{.name = "readme.txt", .data = "read me\n", .password = password.c_str()},
                                      {.name = "docs/a.txt", .data = std::string(3000, 'a'), .method = 8,
                                       .flags = 8, .password = password.c_str()}};
    if (last_plain) members.push_back({.name = "plain.txt", .data = "plain"});
    WriteArchive(members);
    // Without the build flag no password dialog appears, as NoDialogWithoutTheBuildFlag shows.
    encrypted_flag = true;
  }
  // The user at the password dialog: types `text` (unless null) and presses `button`.
  static void Answer(const char* text, int button) {
    // The action runs at the next idle moment, when the password dialog should be the active one.
    HostAtIdle([=] {
      HWND d = HostActiveDialog();
      ASSERT_TRUE(GetDlgItem(d, ID_PASSWORD));
      if (text) HostUserType(ID_PASSWORD, text);
      HostUserClick(button);
    });
  }
};

TEST_F(PasswordDialog, ShowsItsTemplateAndTakesTheBytesAsTyped) {
  // The password is kept byte for byte, with no conversion of bytes above 127.
  std::string password = "s\xe9same";  // a byte above 127, as typed in code page 1252
  Encrypted(password);
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([&] {
    HWND d = HostActiveDialog();
    EXPECT_EQ(HostWindowText(d), "Arkivo Self-Extractor - Password");
    EXPECT_EQ(HostControlOf(d, ID_PASSWORD_PROMPT).text,
              "This self-extracting Zip file is password protected.\n\nPlease type the &password:");
    EXPECT_TRUE(HostControlOf(d, ID_PASSWORD).style & ES_PASSWORD);
    EXPECT_EQ(HostFocus(d), GetDlgItem(d, ID_PASSWORD));
    // The password dialog is owned by the main dialog, which stays disabled while it is up. It is
    // centred at 512, 384 on the host screen.
    EXPECT_EQ(GetParent(d), main_dialog);
    EXPECT_FALSE(IsWindowEnabled(main_dialog));
    RECT r;
    GetWindowRect(d, &r);
    EXPECT_NEAR((r.left + r.right) / 2, 512, 1);
    EXPECT_NEAR((r.top + r.bottom) / 2, 384, 1);
    HostUserType(ID_PASSWORD, password.c_str());
    HostUserClick(IDOK);
  });
  HostAtIdle([] { HostUserClick(IDCANCEL); });
  Run();
  EXPECT_EQ(password_dialogs, 1);
  // Only the two encrypted members are in this archive, so the folder entry makes three.
  EXPECT_EQ(Extracted(), (std::set<std::string>{"readme.txt", "docs/", "docs/a.txt"}));
  ASSERT_TRUE(stored_password);
  EXPECT_EQ(std::string(stored_password), password);
}

TEST_F(PasswordDialog, KeepsAtMost254Bytes) {
  std::string typed(300, 'k');
  // The archive uses the first 254 bytes. Extraction succeeding with 300 typed shows that only
  // those 254 are kept.
  Encrypted(typed.substr(0, 254));
  HostAtIdle([] { HostUserClick(IDOK); });
  Answer(typed.c_str(), IDOK);
  HostAtIdle([] { HostUserClick(IDCANCEL); });
  Run();
  ASSERT_TRUE(stored_password);
  EXPECT_EQ(strlen(stored_password), 254u);
  EXPECT_EQ(Extracted().size(), 3u);
}

// Empty OK leaves the dialog open; Cancel starts no run and gives Unzip back.
TEST_F(PasswordDialog, EmptyOkStaysAndCancelStartsNoRun) {
  Encrypted("pw");
  HostAtIdle([] { HostUserClick(IDOK); });
  // An empty password with OK leaves the dialog open rather than closing it.
  Answer("", IDOK);
  bool still_open = false;
  HostAtIdle([&] {
    still_open = GetDlgItem(HostActiveDialog(), ID_PASSWORD) != nullptr;
    HostUserClick(IDCANCEL);
  });
  bool unzip_enabled = false;
  HostAtIdle([&] {
    unzip_enabled = HostControlOf(HostActiveDialog(), IDOK).enabled;
    HostUserClick(IDCANCEL);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_TRUE(still_open);
  EXPECT_TRUE(unzip_enabled);
  // Cancel stores no password and starts no run, and Unzip is enabled again.
  EXPECT_EQ(stored_password, nullptr);
  EXPECT_TRUE(Extracted().empty());
  EXPECT_TRUE(HostBoxes().empty());
}

// A second Unzip asks again only when the last member read was encrypted;
// a new OK replaces the password and wipes the old one.
TEST_F(PasswordDialog, SecondRunAsksAgainAfterAnEncryptedLastMember) {
  Encrypted("pw");
  overwrite_without_prompting = true;
  HostAtIdle([] { HostUserClick(IDOK); });
  Answer("pw", IDOK);
  HostAtIdle([] { HostUserClick(IDOK); });  // Unzip again, after the first run's box
  int old_state = -2;
  HostAtIdle([&] {
    // Watches the three bytes of "pw" and its terminator.
    HostWatchRelease(stored_password, 3);
    HostUserType(ID_PASSWORD, "pw");
    HostUserClick(IDOK);
  });
  HostAtIdle([&] {
    old_state = HostWatchedReleaseState();
    HostUserClick(IDCANCEL);
  });
  Run();
  EXPECT_EQ(password_dialogs, 2);
  EXPECT_EQ(BoxesWith("2 file(s) unzipped successfully").size(), 2u);
  // State 1 is what ReleaseWipesThePassword expects after ReleasePassword, so the old copy was
  // released as the new one replaced it.
  EXPECT_EQ(old_state, 1);
}

TEST_F(PasswordDialog, SecondRunUsesTheStoredPasswordAfterAPlainLastMember) {
  // The last member read is plain, so the second run does not ask again and the stored password
  // serves for all three files.
  Encrypted("pw", true);
  overwrite_without_prompting = true;
  HostAtIdle([] { HostUserClick(IDOK); });
  Answer("pw", IDOK);
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([] { HostUserClick(IDCANCEL); });
  Run();
  EXPECT_EQ(password_dialogs, 1);
  EXPECT_EQ(BoxesWith("3 file(s) unzipped successfully").size(), 2u);
}

TEST_F(PasswordDialog, NoDialogWithoutTheBuildFlag) {
  Encrypted("pw");
  encrypted_flag = false;
  // Without the flag the first encrypted member fails with no password. Run returns 2, and the one
  // box is the error.
  EXPECT_EQ(RunUnzipOnce(), 2);
  EXPECT_EQ(password_dialogs, 0);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "No password specified");
}

// A password dialog that cannot be made lets the run go on with the stored
// password, which then fails at the first encrypted member.
TEST_F(PasswordDialog, DialogThatCannotBeMadeGoesOn) {
  Encrypted("pw");
  HostAtIdle([] {
    // Dialog creation fails from here on, covering the password dialog that Unzip would open.
    HostFailDialogs(true);
    HostUserClick(IDOK);
  });
  EXPECT_EQ(Run(), 2);
  HostFailDialogs(false);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "No password specified");
}

TEST_F(PasswordDialog, NoMemoryForTheTemplateIsFatal) {
  encrypted_flag = true;
  AbortPoint ap;
  // Code 0 takes the armed path. After the failed allocation, AskPassword leaves through the fatal
  // path, and the test expects code 2.
  int code = ARM_ABORT_POINT(ap);
  if (code == 0) {
    // Fails the next allocation, the one for the password template.
    HostFailAllocation(1);
    AskPassword(nullptr);
  }
  DisarmAbortPoint(ap);
  EXPECT_EQ(code, 2);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "no memory for resources");
  EXPECT_EQ(HostBoxes()[0].icon, "error");
}

TEST_F(PasswordDialog, ReleaseWipesThePassword) {
  // LPTR gives zeroed memory, and 7 bytes hold "secret" with its terminator.
  stored_password = static_cast<char*>(LocalAlloc(LPTR, 7));
  CopyText(stored_password, "secret", 7);
  HostWatchRelease(stored_password, 7);
  ReleasePassword();
  EXPECT_EQ(HostWatchedReleaseState(), 1);
  EXPECT_EQ(stored_password, nullptr);
}

// The browser over the shell functions as start-up finds them: the chosen
// folder goes into the field (and the run), Cancel or a failed conversion
// leaves it; every item is freed and the allocator released.
TEST_F(MainDialog, BrowseForFolder) {
  struct Case {
    const char* chosen;  // null: Cancel
    bool fail_malloc, fail_path;
    const char* field;
    const char* browse_line;  // null: the browser was not shown
  } cases[] = {
      {"C:\\Chosen", false, false, "C:\\Chosen", "browse\tUnzip to Folder:\tC:\\Chosen"},
      {nullptr, false, false, "C:\\Out", "browse\tUnzip to Folder:\tcancel"},
      {"C:\\Chosen", false, true, "C:\\Out", "browse\tUnzip to Folder:\tC:\\Chosen"},
      {"C:\\Chosen", true, false, "C:\\Out", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // Marks the current transcript and call-log lengths, so each case reads only its own lines.
    size_t transcript_mark = HostTranscript().size(), log_mark = HostCallLog().size();
    CopyText(destination_folder, "C:\\Out", DESTINATION_FOLDER_SIZE);
    fs::remove_all(root / "Chosen");
    fs::remove_all(root / "Out");
    // The shell functions come from the host's Shell32 through GetProcAddress, as at start-up.
    HMODULE shell = LoadLibraryA("C:\\windows\\system32\\Shell32.dll");
    shell_browse_for_folder = GetProcAddress(shell, "SHBrowseForFolder");
    shell_get_malloc = GetProcAddress(shell, "SHGetMalloc");
    shell_get_path_from_id_list = GetProcAddress(shell, "SHGetPathFromIDList");
    HostAddBrowseAnswer(c.chosen);
    HostFailShell(c.fail_malloc, c.fail_path);
    std::string field;
    HostAtIdle([] { HostUserClick(ID_BROWSE); });
    HostAtIdle([&] {
      field = HostControlOf(HostActiveDialog(), ID_FOLDER).text;
      HostUserClick(IDOK);
    });
    HostAtIdle([] { HostUserClick(IDCANCEL); });
    Run();
    EXPECT_EQ(field, c.field);
    // c.field + 3 skips "C:\", leaving the folder's name under root.
    EXPECT_EQ(Extracted(c.field + 3), all_files);
    std::string transcript = HostTranscript().substr(transcript_mark);
    EXPECT_EQ(transcript.find("browse\t") != std::string::npos, c.browse_line != nullptr);
    if (c.browse_line) {
      EXPECT_NE(transcript.find(c.browse_line), std::string::npos);
    }
    std::vector<std::string> log(HostCallLog().begin() + (long)log_mark, HostCallLog().end());
    // SHBrowseForFolder is called exactly once when the browser was shown, and not at all
    // otherwise.
    EXPECT_EQ(std::count(log.begin(), log.end(), "SHBrowseForFolder flags 9"), c.browse_line ? 1 : 0);
    EXPECT_EQ(HostShellItemsLive(), 0u);
    EXPECT_EQ(HostShellReferences(), 0);
  }
  // Shell failures are switched off so later tests see a working shell.
  HostFailShell(false, false);
}

}  // namespace
