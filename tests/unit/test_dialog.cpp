// The main dialog over the headless windows: initialisation, Unzip with its
// refusals, the run's frame with the record walk stood in for, the progress
// timer and the abort question.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "archive/state.h"
#include "archive/walk.h"
#include "dialog_template.h"
#include "inflate_support.h"
#include "platform/host/host.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

// Stands in for the record walk of the archive while set; the unit tests
// link with --wrap for it, so every other caller gets the real walk.
static std::function<void()> walk;
extern "C" void __real__Z11WalkArchivev();
extern "C" void __wrap__Z11WalkArchivev() {
  if (walk)
    walk();
  else
    __real__Z11WalkArchivev();
}

namespace {

char caption_block[CUSTOM_CAPTION_SIZE];
char info_block[INFO_TEXT_SIZE];
char message_block[MESSAGE_BUFFER_SIZE];
INT_PTR ShellFunction() { return 0; }

std::string output_host_path;

// Output of `bytes` through the real flush, in buffers of 2048 bytes, into a
// scratch file: the meter steps and the abort check run as in a member.
void Flush(uint32_t bytes) {
  if (!output_file) output_file = _lcreat(HostPathToWindows(output_host_path).c_str(), 0);
  for (uint32_t done = 0; done < bytes; done += IO_CHUNK) {
    output_count = (int32_t)(bytes - done < IO_CHUNK ? bytes - done : IO_CHUNK);
    output_cursor = output_buffer + output_count;
    FlushOutput();
  }
}

std::string Intro(const std::string& name) {
  return "To unzip all files in " + name + " to the specified folder press the Unzip button.";
}

class MainDialog : public ::testing::Test {
 protected:
  std::vector<uint8_t> block = TemplateBlock(MainDialogTemplateBytes());
  std::string archive_path;

  void SetUp() override {
    message_buffer = message_block;
    SetUpExtractionState();  // with the message table
    FillMemoryBytes(caption_block, 0, sizeof caption_block);
    custom_caption = caption_block;
    info_text = info_block;
    message_buffer = message_block;
    CopyText(executable_path, "C:\\Downloads\\setup.exe", EXECUTABLE_PATH_SIZE);
    CopyText(destination_folder, "C:\\Out", DESTINATION_FOLDER_SIZE);
    build_parameters = BuildParameterBlock{};
    build_parameters.first_header_offset = 16;
    build_parameters.end_record_offset = 0x1000;
    build_parameters.total_size = 1000000;
    build_parameters.complete_word = 0xFFFF;
    shell_browse_for_folder = shell_get_malloc = shell_get_path_from_id_list = &ShellFunction;
    new_shell = true;
    double_byte_font = nullptr;
    overwrite_without_prompting = false;
    unattended = false;
    encrypted_flag = false;
    spanned = volumes_are_exe = false;
    main_dialog = nullptr;
    meter_visible = false;
    progress_timer = 0;
    run_in_progress = false;
    exit_status = 0;
    output_file = 0;
    output_name[0] = 0;
    wait_cursor = LoadCursorA(nullptr, IDC_WAIT);
    arrow_cursor = LoadCursorA(nullptr, IDC_ARROW);
    RegisterMeterClass(nullptr);
    walk = nullptr;
    char host_path[] = "/tmp/arkivo-dialog-XXXXXX";
    int fd = mkstemp(host_path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789abcdefPK\3\4", 20), 20);
    close(fd);
    archive_path = host_path;
    archive_file = _lopen(HostPathToWindows(archive_path).c_str(), OF_READ);
    ASSERT_GT(archive_file, 0);
    output_host_path = archive_path + ".out";
  }
  void TearDown() override {
    if (archive_file > 0) _lclose(archive_file);
    archive_file = 0;
    unlink(archive_path.c_str());
    if (output_file) _lclose(output_file);
    output_file = 0;
    unlink(output_host_path.c_str());
    walk = nullptr;
    // Other suites expect no dialog: boxes without an owner.
    main_dialog = nullptr;
    unattended = false;
    double_byte_font = nullptr;
  }
  INT_PTR Run() {
    return DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(block.data()),
                                   nullptr, MainDialogProc, 0);
  }
  // Runs the dialog with the user pressing Unzip once and then Close.
  INT_PTR RunUnzipOnce() {
    HostAtIdle([] { HostUserClick(IDOK); });
    HostAtIdle([] { HostUserClick(IDCANCEL); });
    return Run();
  }
  std::vector<HostBox> BoxesWith(const std::string& text) {
    std::vector<HostBox> found;
    for (const HostBox& box : HostBoxes())
      if (box.text == text) found.push_back(box);
    return found;
  }
};

TEST_F(MainDialog, InitialisationShowsNameCaptionAndFolder) {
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
    EXPECT_EQ(rect.left, (1024 - (rect.right - rect.left)) / 2);
    EXPECT_EQ(rect.top, (768 - (rect.bottom - rect.top)) / 2);
  });
  Run();
  EXPECT_TRUE(HostBoxes().empty());
}

TEST_F(MainDialog, DoubleByteFontGoesToTheIntroductionAndStatusLine) {
  LOGFONTA description{};
  description.lfHeight = 14;
  double_byte_font = CreateFontIndirectA(&description);
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    LRESULT font = reinterpret_cast<LRESULT>(double_byte_font);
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

TEST_F(MainDialog, DotMeansTheCurrentFolder) {
  HostSetCurrentDirectory("/tmp");
  CopyText(destination_folder, ".", DESTINATION_FOLDER_SIZE);
  std::string field;
  HostAtIdle([&] { field = HostControlOf(HostActiveDialog(), ID_FOLDER).text; });
  Run();
  EXPECT_EQ(field, HostPathToWindows("/tmp"));
  EXPECT_EQ(std::string(destination_folder), HostPathToWindows("/tmp"));
}

TEST_F(MainDialog, EmptyFolderIsRefusedAndEnterThenMeansClose) {
  bool walked = false;
  walk = [&] { walked = true; };
  HostAtIdle([] { HostUserType(ID_FOLDER, ""); });
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    EXPECT_TRUE(HostControlOf(dialog, IDOK).enabled);
    EXPECT_EQ(HostControlOf(dialog, IDOK).style & 0xF, (DWORD)BS_PUSHBUTTON);
    EXPECT_EQ(HostControlOf(dialog, IDCANCEL).style & 0xF, (DWORD)BS_DEFPUSHBUTTON);
    HostUserKey(VK_RETURN);
  });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_FALSE(walked);
  ASSERT_EQ(HostBoxes().size(), 1u);
  const HostBox& box = HostBoxes()[0];
  EXPECT_EQ(box.text, "No folder specified.");
  EXPECT_EQ(box.title, "Arkivo Self-Extractor");
  EXPECT_EQ(box.icon, "error");
  EXPECT_TRUE(box.owned);
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, SuccessfulRunReportsTheCountAndCanRunAgain) {
  int runs = 0;
  walk = [&] {
    runs++;
    EXPECT_TRUE(run_in_progress);
    EXPECT_EQ(HostCursorName(), "wait");
    EXPECT_EQ(unzipped_file_count, 0);
    EXPECT_EQ(bytes_written, 0u);
    EXPECT_EQ(std::string(destination_folder), runs == 1 ? "C:\\Out" : "D:\\Other");
    EXPECT_EQ(overwrite_without_prompting, runs == 2);
    Flush(2048);
    unzipped_file_count = runs == 1 ? 3 : 2;
  };
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([] {
    HostUserType(ID_FOLDER, "D:\\Other");
    HostUserSetCheck(ID_OVERWRITE, true);
  });
  HostAtIdle([] { HostUserClick(IDOK); });
  HostAtIdle([] { HostUserClick(IDCANCEL); });
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(HostCursorName(), "arrow");
  EXPECT_FALSE(run_in_progress);
  EXPECT_EQ(progress_timer, 0u);
  EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "2 file(s) unzipped successfully");
  ASSERT_EQ(HostBoxes().size(), 2u);
  EXPECT_EQ(HostBoxes()[0].text, "3 file(s) unzipped successfully");
  EXPECT_EQ(HostBoxes()[0].buttons, "OK");
  EXPECT_EQ(HostBoxes()[0].icon, "none");
  EXPECT_TRUE(HostBoxes()[0].owned);
  EXPECT_NE(HostTranscript().find("status\t3 file(s) unzipped successfully\nbox\tmain\t"
                                  "Arkivo Self-Extractor\t3 file(s) unzipped successfully\tOK\tnone\tok"),
            std::string::npos)
      << HostTranscript();
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, UnattendedRunStartsByItselfAndCloses) {
  unattended = true;
  walk = [] { unzipped_file_count = 5; };
  bool user_asked = false;
  HostSetIdleUser([&](HWND) {
    user_asked = true;
    return false;
  });
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  EXPECT_EQ(Run(), IDCANCEL);
  EXPECT_FALSE(user_asked);
  EXPECT_TRUE(HostBoxes().empty());
  EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "5 file(s) unzipped successfully");
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, JumpsBackEndTheRunAsAborted) {
  char output_path[] = "/tmp/arkivo-output-XXXXXX";
  int fd = mkstemp(output_path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::string output = HostPathToWindows(output_path);
  const struct {
    const char* name;
    std::function<void()> walk;
    const char* box;
    int exit;
  } cases[] = {
      {"fatal error",
       [&] {
         output_file = _lcreat(output.c_str(), 0);
         FatalError("Disk on fire");
       },
       "Disk on fire", 2},
      {"cancel at the overwrite question", [] { JumpToAbortPoint(1); }, nullptr, 1},
      {"cancel at a disk prompt", [] { JumpToAbortPoint(2); }, nullptr, 2},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    walk = c.walk;
    HWND dialog = nullptr;
    HostOnDialogReady([&](HWND d) { dialog = d; });
    bool user_asked = false;
    HostAtIdle([] { HostUserClick(IDOK); });
    HostSetIdleUser([&](HWND) {
    user_asked = true;
    return false;
  });
    Run();
    EXPECT_FALSE(user_asked) << c.name;  // the dialog ended by itself
    EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "Unzip Aborted") << c.name;
    EXPECT_EQ(HostBoxes().size(), c.box ? 1u : 0u) << c.name;
    if (c.box && !HostBoxes().empty()) {
      EXPECT_EQ(HostBoxes()[0].text, c.box);
      EXPECT_EQ(HostBoxes()[0].icon, "error");
    }
    EXPECT_EQ(output_file, 0) << c.name;
    EXPECT_EQ(exit_status, c.exit) << c.name;
    EXPECT_EQ(HostCursorName(), "arrow") << c.name;
    EXPECT_FALSE(run_in_progress) << c.name;
  }
  unlink(output_path);
}

TEST_F(MainDialog, FailedPositioningIsAnIoError) {
  _lclose(archive_file);
  archive_file = 0x7777;  // no such file
  bool walked = false;
  walk = [&] { walked = true; };
  HostAtIdle([] { HostUserClick(IDOK); });
  Run();
  EXPECT_FALSE(walked);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "I/O error on file.  Possible cause: file transfer error.");
  EXPECT_EQ(exit_status, 2);
  archive_file = 0;
}

// The meter during a run: shown at once, after the timer, or never.
TEST_F(MainDialog, ProgressTimerDecidesWhenTheMeterShows) {
  const struct {
    const char* name;
    uint32_t end_record, flags, total;
    bool timer_fails;
    bool at_once;          // shown before any output
    bool after_timer;      // shown once 500 ms have passed
  } cases[] = {
      {"small", 0x7FFFF, 0, 1000000, false, false, true},
      {"small, a third written", 0x7FFFF, 0, 3 * 4096, false, false, false},
      {"large", 0x80000, 0, 1000000, false, true, true},
      {"spanned", 0x1000, BF_SPANNED, 1000000, false, true, true},
      {"timer refused", 0x1000, 0, 1000000, true, true, true},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    build_parameters.end_record_offset = c.end_record;
    build_parameters.flags = c.flags;
    build_parameters.total_size = c.total;
    HostFailSetTimer(c.timer_fails);
    CopyText(output_name, "C:\\Out\\big.bin", MEMBER_PATH_SIZE);
    HWND dialog = nullptr;
    HostOnDialogReady([&](HWND d) { dialog = d; });
    walk = [&] {
      HWND meter = GetDlgItem(dialog, ID_METER);
      EXPECT_EQ(IsWindowVisible(meter) != 0, c.at_once) << c.name;
      EXPECT_EQ(meter_visible, c.at_once) << c.name;
      EXPECT_NE(IsWindowVisible(GetDlgItem(dialog, ID_STATUS)) != 0, c.at_once) << c.name;
      Flush(4096);
      HostAdvanceClock(499);
      Flush(2048);
      EXPECT_EQ(IsWindowVisible(meter) != 0, c.at_once) << c.name;
      HostAdvanceClock(1);
      Flush(2048);
      EXPECT_EQ(IsWindowVisible(meter) != 0, c.after_timer) << c.name;
      EXPECT_EQ(meter_visible, c.after_timer) << c.name;
      if (c.after_timer) {
        EXPECT_GT(HostPaintCount(meter), 0) << c.name;
      }
      EXPECT_EQ(progress_timer, 0u) << c.name;
      HostAdvanceClock(1000);
      Flush(2048);  // no second chance
      EXPECT_EQ(IsWindowVisible(meter) != 0, c.after_timer) << c.name;
      unzipped_file_count = 1;
    };
    RunUnzipOnce();
    EXPECT_FALSE(HostControlOf(dialog, ID_METER).visible) << c.name;
    EXPECT_TRUE(HostControlOf(dialog, ID_STATUS).visible) << c.name;
    EXPECT_FALSE(meter_visible) << c.name;
    EXPECT_EQ(BoxesWith("1 file(s) unzipped successfully").size(), 1u) << c.name;
  }
}

INT_PTR CALLBACK NestedProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && wparam == IDCANCEL) return EndDialog(dialog, 0);
  return FALSE;
}

TEST_F(MainDialog, TimerWaitsWhileAnotherPopupIsActive) {
  std::vector<uint8_t> nested = TemplateBlock(
      BuildDialogTemplate(0x90C800C4, 0, 0, 100, 40, "Nested", 8, "MS Sans Serif",
                          {{IDCANCEL, "button", "Cancel", 0x50010000, 10, 10, 40, 14}}));
  walk = [&] {
    HostAdvanceClock(500);
    bool owner_disabled = false;
    HostAtIdle([&] {
      owner_disabled = !IsWindowEnabled(main_dialog);
      HostUserClose();
    });
    // The timer comes due while the nested dialog runs its own loop.
    DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(nested.data()),
                            main_dialog, NestedProc, 0);
    EXPECT_TRUE(owner_disabled);
    EXPECT_TRUE(IsWindowEnabled(main_dialog));
    EXPECT_FALSE(meter_visible);
    EXPECT_NE(progress_timer, 0u);
    HostAdvanceClock(500);
    Flush(2048);
    EXPECT_TRUE(meter_visible);
  };
  HostAtIdle([] { HostUserClick(IDOK); });  // and nothing queued behind it
  Run();
}

TEST_F(MainDialog, RunShorterThanTheTimerNeverPaintsTheMeter) {
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  walk = [] {
    for (int i = 0; i < 40; i++) Flush(2048);
  };
  RunUnzipOnce();
  EXPECT_EQ(HostPaintCount(GetDlgItem(dialog, ID_METER)), 0);
  for (const HostTextOut& out : HostTextOuts()) EXPECT_NE(out.id, ID_METER);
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
      {"character of a key going down",
       [] { PostMessageA(HostActiveDialog(), WM_CHAR, 'a', 1); }, false},
      {"right click", [] { HostUserRightClick(0); }, false},
      {"mouse move", [] { PostMessageA(HostActiveDialog(), WM_MOUSEMOVE, 0, 0); }, false},
      {"click on another window",
       [&] { PostMessageA(other, WM_LBUTTONDOWN, 1, 0); }, false},
  };
  for (const auto& c : cases) {
    TearDown();
    SetUp();
    other = HostCreateWindow("static", "elsewhere", WS_VISIBLE, 0, 0, 50, 20, nullptr, 0);
    walk = [&] {
      c.act();
      Flush(2048);
      Flush(2048);  // what was left in the queue goes through
      EXPECT_EQ(HostCursorName(), "wait") << c.name;
      unzipped_file_count = 1;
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
    EXPECT_EQ(BoxesWith("1 file(s) unzipped successfully").size(), 1u) << c.name;
    for (const HostBox& box : HostBoxes())  // the click reached no button
      EXPECT_EQ(box.text.find("To unzip all files in"), std::string::npos) << c.name;
    EXPECT_EQ(exit_status, 0) << c.name;
  }
}

TEST_F(MainDialog, YesToTheAbortQuestionEndsTheRun) {
  HostAddAnswer("yes");
  bool finished = false;
  walk = [&] {
    HostUserClick(0);
    Flush(2048);
    finished = true;
  };
  HWND dialog = nullptr;
  HostOnDialogReady([&](HWND d) { dialog = d; });
  HostAtIdle([] { HostUserClick(IDOK); });
  Run();
  EXPECT_FALSE(finished);
  ASSERT_EQ(HostBoxes().size(), 1u);
  EXPECT_EQ(HostBoxes()[0].text, "Abort unzip operation?");
  EXPECT_EQ(HostControlOf(dialog, ID_STATUS).text, "Unzip Aborted");
  EXPECT_EQ(exit_status, 1);
}

TEST_F(MainDialog, CloseDuringARunTakesEffectAfterIt) {
  walk = [] {
    HostUserClose();
    Flush(2048);
    Flush(2048);
    EXPECT_TRUE(run_in_progress);
    unzipped_file_count = 4;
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
  EXPECT_EQ(HostBoxes()[0].text, "4 file(s) unzipped successfully");
  EXPECT_EQ(exit_status, 0);
}

TEST_F(MainDialog, HelpAboutAndRunArkivo) {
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
  const uint8_t* stored = reinterpret_cast<const uint8_t*>(MessageText(52));
  EXPECT_EQ(std::vector<uint8_t>(stored, stored + MAIN_TEMPLATE_SIZE), bytes);
}

}  // namespace
