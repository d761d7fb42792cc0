// arkivo-sfx-host: runs the self-extractor stored in IMAGE on Linux, over the
// headless stand-in, as if IMAGE were the running executable; prints the
// transcript on stdout.
//
// The simulated user acts only when the dialog in front is idle:
// - main dialog, attended run: types --folder into the folder field and sets
//   the overwrite checkbox from --overwrite (each only when given), then
//   presses the --press buttons in order, each when the dialog is idle again
//   (after the command and its boxes), and Close when they run out; a button
//   that is missing, hidden or disabled is passed over. Without --press:
//   Unzip, then Close; --no-unzip: Close. With --click-during-run it clicks
//   on the dialog right after the first Unzip, so the run's first look at
//   the queue finds the click (the abort question);
// - main dialog with the unattended flag: the unzip has started by itself, so
//   nothing is typed or ticked; should the dialog still be open when the
//   run is over (a refused folder), the user presses Close;
// - password dialog: types --password and presses OK, or presses Cancel with
//   --password-cancel, when none was given, or when the dialog is still open
//   after OK; each press is a transcript line, without the typed text;
// - folder browser (the stand-in's): takes --browse or --browse-cancel in
//   order, then cancels;
// - message boxes take the --answer words in order, then their default buttons;
//   a disk prompt with no --insert disk and no --answer left takes Cancel;
// --no-desktop: no dialog can be created, as in a session without a desktop.
//
// For fault tests: --fail-read N, --short-read N, --fail-write N and
// --fail-allocation N make the Nth such call of the run fail; --counts prints
// how many reads, writes and allocations the run made on stderr.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <map>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/password.h"

namespace {

struct Script {
  bool has_folder = false;
  std::string folder;
  int overwrite = -1;  // -1: leave the checkbox as the build set it
  bool has_password = false;
  std::string password;
  std::vector<int> presses{IDOK};  // control ids, then Close
  bool presses_given = false;
  size_t next_press = 0;
  bool click_during_run = false;
  bool counts = false;
  std::vector<std::string> inserts;  // disks put in at the disk prompts, in order
  size_t next_insert = 0;
};

struct PressWord {
  const char* word;
  int id;
};
const PressWord press_words[] = {{"unzip", IDOK},         {"close", IDCANCEL},
                                 {"browse", ID_BROWSE},   {"help", ID_HELP},
                                 {"about", ID_ABOUT},     {"run-archiver", ID_RUN_ARCHIVER}};
Script script;
std::map<HWND, int> steps;  // what the user has done so far in each dialog

// A box that asks for a disk: messages 1, 2 and 4, told by their text up to
// the first number or drive.
bool IsDiskPrompt(const char* text) {
  for (int number : {1, 2, 4}) {
    const char* message = MessageText(number);
    size_t length = strcspn(message, "%");
    if (length > 0 && strncmp(text, message, length) == 0) return true;
  }
  return false;
}

// At a disk prompt the user first swaps the disk in the drive the program
// was started from. With no disk left to put in and no answer left, the user
// gives up: Cancel (Abort where there is no Cancel, the default there), so
// that a prompt for a disk the user does not have cannot come back for ever.
void SwapDisk(const char* text) {
  if (!IsDiskPrompt(text)) return;
  if (script.next_insert >= script.inserts.size()) {
    if (HostAnswersLeft() == 0) HostAddAnswer("cancel");
    return;
  }
  const std::string& folder = script.inserts[script.next_insert++];
  char path[1024];
  GetModuleFileNameA(nullptr, path, sizeof path);
  char drive = path[0];
  HostMapDrive(drive, folder.c_str(), DRIVE_REMOVABLE);
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.find_last_of('/') + 1);
  HostTranscriptLine(std::string("insert\t") + drive + ":\t" + HostEscape(name));
}

int Usage() {
  fprintf(stderr,
          "usage: arkivo-sfx-host [--answer WORD]... [--folder TEXT] [--overwrite on|off]\n"
          "                       [--password TEXT | --password-cancel] [--press WORD]... [--no-unzip]\n"
          "                       [--browse FOLDER | --browse-cancel]... [--click-during-run]\n"
          "                       [--drive X=DIR] [--insert DIR]... [--archiver COMMAND] [--shift]\n"
          "                       [--no-desktop] [--fail-read N] [--short-read N]\n"
          "                       [--fail-write N] [--fail-allocation N] [--counts]\n"
          "                       IMAGE [ARGUMENT TEXT]\n"
          "  --press: unzip, close, browse, help, about, run-archiver\n");
  return 2;
}

void PrintMainDialog(HWND dialog) {
  if (!GetDlgItem(dialog, ID_FOLDER)) return;
  char folder[1024];
  GetDlgItemTextA(dialog, ID_FOLDER, folder, sizeof folder);
  HostControl intro = HostControlOf(dialog, ID_INTRO);
  HostTranscriptLine("dialog\t" + HostEscape(HostWindowText(dialog)) + "\t" + HostEscape(intro.text) +
                     "\t" + HostEscape(folder));
}

// One line per button pressed; the typed text is a secret and never shown.
bool PressInPasswordDialog(HWND dialog, int id) {
  HostSyncStatus(main_dialog);
  HostTranscriptLine("password\t" + HostEscape(HostWindowText(dialog)) + "\t" +
                     HostEscape(HostControlOf(dialog, ID_PASSWORD_PROMPT).text) + "\t" +
                     (id == IDOK ? "ok" : "cancel"));
  return HostUserClick(id);
}

bool ActInPasswordDialog(HWND dialog, int step) {
  if (step == 0 && script.has_password) {
    HostUserType(ID_PASSWORD, script.password.c_str());
    return PressInPasswordDialog(dialog, IDOK);
  }
  if (step <= 1) return PressInPasswordDialog(dialog, IDCANCEL);
  return false;
}

void AddPress(int id) {
  if (!script.presses_given) script.presses.clear();
  script.presses_given = true;
  script.presses.push_back(id);
}

bool CanPress(HWND dialog, int id) {
  HostControl c = HostControlOf(dialog, id);
  return c.exists && c.visible && c.enabled;
}

bool ActInMainDialog(HWND dialog, int step) {
  if (unattended) return step <= 1 && HostUserClick(IDCANCEL);
  if (step == 0) {
    if (script.has_folder) HostUserType(ID_FOLDER, script.folder.c_str());
    if (script.overwrite >= 0) HostUserSetCheck(ID_OVERWRITE, script.overwrite == 1);
  }
  while (script.next_press < script.presses.size()) {
    int id = script.presses[script.next_press++];
    if (!CanPress(dialog, id)) continue;
    bool pressed = HostUserClick(id);
    if (pressed && id == IDOK && script.click_during_run) {
      script.click_during_run = false;
      HostUserClick(0);
    }
    return pressed;
  }
  // Out of presses: Close, once.
  if (script.next_press++ == script.presses.size()) return HostUserClick(IDCANCEL);
  return false;
}

bool Act(HWND dialog) {
  int step = steps[dialog]++;
  if (GetDlgItem(dialog, ID_PASSWORD)) return ActInPasswordDialog(dialog, step);
  if (GetDlgItem(dialog, ID_FOLDER)) return ActInMainDialog(dialog, step);
  return false;  // a dialog we do not know: the stand-in closes it
}

}  // namespace

int main(int argc, char** argv) {
  // With TZ unset the C library reads the zone file again for every member's
  // time; naming it once keeps the same zone without that.
  setenv("TZ", ":/etc/localtime", 0);
  tzset();
  HostReset();
  HostEchoTranscript(stdout);
  HostRecordPaints(false);
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    std::string option = argv[i];
    if (option == "--no-unzip") {
      AddPress(IDCANCEL);
      continue;
    }
    if (option == "--password-cancel") {
      script.has_password = false;
      continue;
    }
    if (option == "--browse-cancel") {
      HostAddBrowseAnswer(nullptr);
      continue;
    }
    if (option == "--click-during-run") {
      script.click_during_run = true;
      continue;
    }
    if (option == "--no-desktop") {
      HostFailDialogs(true);
      continue;
    }
    if (option == "--counts") {
      script.counts = true;
      continue;
    }
    if (option == "--shift") {
      HostSetShiftDown(true);
      continue;
    }
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--answer") {
      HostAddAnswer(value);
    } else if (option == "--drive") {
      if (strlen(value) < 3 || value[1] != '=') return Usage();
      HostMapDrive(value[0], value + 2);
    } else if (option == "--insert") {
      script.inserts.push_back(value);
    } else if (option == "--archiver") {
      HostSetRegistryValue("arkivo\\shell\\open\\command", value);
    } else if (option == "--folder") {
      script.has_folder = true;
      script.folder = value;
    } else if (option == "--overwrite") {
      if (strcmp(value, "on") != 0 && strcmp(value, "off") != 0) return Usage();
      script.overwrite = strcmp(value, "on") == 0;
    } else if (option == "--fail-read" || option == "--short-read") {
      HostFailRead(atoi(value), option == "--short-read");
    } else if (option == "--fail-write") {
      HostFailWrite(atoi(value));
    } else if (option == "--fail-allocation") {
      HostFailAllocation(atoi(value));
    } else if (option == "--password") {
      script.has_password = true;
      script.password = value;
    } else if (option == "--press") {
      int id = 0;
      for (const PressWord& p : press_words)
        if (strcmp(value, p.word) == 0) id = p.id;
      if (!id) return Usage();
      AddPress(id);
    } else if (option == "--browse") {
      HostAddBrowseAnswer(value[0] == '/' ? HostPathToWindows(value).c_str() : value);
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  // The temporary folder of the real environment, as the program would see
  // it through the drives mapped above.
  for (const char* name : {"TMP", "TEMP"})
    if (const char* value = getenv(name)) HostSetEnvironment(name, HostPathToWindows(value).c_str());
  std::string error;
  // IMAGE on a mapped drive (A:\SETUP.EXE) is started from that drive.
  std::string image = argv[i];
  if (image.size() > 2 && image[1] == ':' && !HostPathFromWindows(image.c_str(), &image)) {
    fprintf(stderr, "arkivo-sfx-host: drive of %s not mapped\n", argv[i]);
    return 2;
  }
  if (!HostLoadImage(image.c_str(), &error)) {
    fprintf(stderr, "arkivo-sfx-host: %s\n", error.c_str());
    return 2;
  }
  std::string arguments;
  for (int k = i + 1; k < argc; k++) arguments += std::string(k > i + 1 ? " " : "") + argv[k];
  char path[1024];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string line = std::string("\"") + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  HostSetCommandLine(line.c_str());
  HostOnDialogReady(PrintMainDialog);
  HostSetIdleUser(Act);
  HostBeforeBox(SwapDisk);
  int code = RunSelfExtractor(GetModuleHandleA(nullptr),
                              const_cast<char*>(SkipProgramName(GetCommandLineA())));
  HostTranscriptLine("exit\t" + std::to_string(code));
  if (script.counts) {
    HostCallCounts n = HostCounts();
    fprintf(stderr, "counts\treads %d\twrites %d\tallocations %d\n", n.reads, n.writes,
            n.allocations);
  }
  return code;
}
