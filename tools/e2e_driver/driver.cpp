// arkivo-e2e-driver: starts a self-extractor under Wine (or Windows), watches
// its windows, plays the user as scripted and prints the transcript that
// arkivo-sfx-host prints for the same run.
//
//   arkivo-e2e-driver.exe [options] IMAGE.exe [ARGUMENT TEXT]
//
// The argument text is the remaining arguments joined by single blanks; the
// stub sees the command line "IMAGE.exe" ARGUMENT TEXT.
#include <ctype.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/e2e_driver/snapshot.h"

namespace {

// Control ids of the stub's dialogs and of the system message box.
constexpr int kIntroId = 101;
constexpr int kOverwriteId = 102;
constexpr int kFolderId = 106;
constexpr int kStatusId = 109;
constexpr int kPasswordPromptId = 401;
constexpr int kPasswordId = 402;
constexpr int kBrowseId = 115;
// The system folder browser: its tree and the static with the caller's title.
constexpr int kBrowserTreeId = 0x3741;
constexpr int kBrowserTitleId = 0x3742;
constexpr int kBoxTextId = 0xFFFF;
// The icon of a message box: 0x14 on Windows, 0x440 (stc1) under Wine.
constexpr int kBoxIconIds[] = {0x14, 0x440};

constexpr DWORD kPollMs = 5;
constexpr UINT kSendTimeoutMs = 5000;
constexpr DWORD kIconSettleMs = 1500;
constexpr DWORD kSnapshotWaitMs = 2000;
constexpr DWORD kSelectionWaitMs = 2000;

struct Answer {
  const char* word;
  int id;
};
constexpr Answer kAnswers[] = {{"ok", IDOK},         {"cancel", IDCANCEL}, {"abort", IDABORT},
                               {"retry", IDRETRY},   {"ignore", IDIGNORE}, {"yes", IDYES},
                               {"no", IDNO}};
// The main dialog's buttons by the words of --press.
constexpr Answer kPressWords[] = {{"unzip", IDOK},    {"close", IDCANCEL}, {"browse", kBrowseId},
                                  {"help", 104},      {"about", 112},      {"run-archiver", 113}};

struct BrowseAnswer {
  bool choose;
  std::string folder;  // DOS form
};

struct Options {
  std::vector<int> answers;
  std::vector<std::string> inserts;  // disk folders put in at the disk prompts
  std::string folder;
  bool has_folder = false;
  int overwrite = -1;  // -1: leave the checkbox alone
  bool has_password = false;
  std::string password;
  std::vector<int> presses{IDOK};  // then Close
  bool presses_given = false;
  std::vector<BrowseAnswer> browses;
  bool click_during_run = false;
  bool shift = false;
  std::vector<std::string> drives;
  int timeout_seconds = 60;
  DWORD hold_ms = 0;
  bool verbose = false;
  std::string image;
  std::string arguments;
};

Options options;
size_t next_answer;
size_t next_insert;
HANDLE child_process;
DWORD child_id;
DWORD deadline;

HWND main_dialog;
bool dialog_printed;
bool box_seen;
bool unattended;
std::string last_status;
std::vector<HWND> handled_windows;
bool fields_set;
size_t next_press;
size_t next_browse;
bool close_pressed;
volatile LONG command_running;

void Usage() {
  fprintf(stderr,
          "usage: arkivo-e2e-driver.exe [options] IMAGE.exe [ARGUMENT TEXT]\n"
          "  --answer WORD     answer to the next message box (ok, cancel, yes, no,\n"
          "                    abort, retry, ignore); repeatable, then default buttons\n"
          "  --folder TEXT     typed into the folder field before Unzip\n"
          "  --overwrite on|off  sets the overwrite checkbox before Unzip\n"
          "  --password TEXT   typed into the password dialog, then OK (Cancel if it\n"
          "                    stays open)\n"
          "  --password-cancel Cancel in the password dialog (also without --password)\n"
          "  --press WORD      a button of the main dialog, pressed when the last command\n"
          "                    is over: unzip, close, browse, help, about, run-archiver;\n"
          "                    repeatable, then Close (default: unzip)\n"
          "  --no-unzip        the same as --press close\n"
          "  --browse FOLDER   chosen in the folder browser (repeatable, in order)\n"
          "  --browse-cancel   the folder browser is cancelled (the default)\n"
          "  --click-during-run  click on the dialog as the run starts (the abort question)\n"
          "  --shift           Shift is held down while the main dialog's buttons are pressed\n"
          "  --drive X=DIR     drive X maps to DIR (set up by tests/wine/run-driver.sh)\n"
          "  --insert DIR      at the next disk prompt, DIR's files go onto the drive\n"
          "  --timeout SECONDS kill the self-extractor after this long (default 60)\n"
          "  --hold MS         leave the password dialog this long, typed into, before\n"
          "                    answering it (for screenshots)\n"
          "  --verbose         describe every window seen on stderr\n");
  exit(2);
}

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "arkivo-e2e-driver: %s\n", what);
  exit(2);
}

int AnswerId(const char* word) {
  for (const Answer& a : kAnswers)
    if (_stricmp(a.word, word) == 0) return a.id;
  return 0;
}

const char* AnswerWord(int id) {
  for (const Answer& a : kAnswers)
    if (a.id == id) return a.word;
  return "?";
}

// Unix paths (what the tests pass) become DOS paths through Wine's own
// conversion, so that a mapped drive is found the way Wine maps it.
std::string DosPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  typedef WCHAR*(CDECL * ToDos)(const char*);
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  ToDos to_dos = reinterpret_cast<ToDos>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
  if (to_dos) {
    WCHAR* wide = to_dos(path.c_str());
    if (wide) {
      char buffer[MAX_PATH * 2];
      int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, sizeof buffer, nullptr, nullptr);
      HeapFree(GetProcessHeap(), 0, wide);
      if (n > 0) return buffer;
    }
  }
  std::string dos = "Z:" + path;
  for (char& c : dos)
    if (c == '/') c = '\\';
  return dos;
}

void ParseOptions(int argc, char** argv) {
  int i = 1;
  auto value = [&](const char* name) -> const char* {
    if (i + 1 >= argc) {
      fprintf(stderr, "arkivo-e2e-driver: %s needs a value\n", name);
      Usage();
    }
    return argv[++i];
  };
  for (; i < argc; i++) {
    const char* a = argv[i];
    if (strcmp(a, "--") == 0) {
      i++;
      break;
    }
    if (strncmp(a, "--", 2) != 0) break;
    if (strcmp(a, "--answer") == 0) {
      const char* word = value(a);
      int id = AnswerId(word);
      if (!id) Usage();
      options.answers.push_back(id);
    } else if (strcmp(a, "--folder") == 0) {
      options.folder = value(a);
      options.has_folder = true;
    } else if (strcmp(a, "--overwrite") == 0) {
      const char* v = value(a);
      if (strcmp(v, "on") == 0)
        options.overwrite = 1;
      else if (strcmp(v, "off") == 0)
        options.overwrite = 0;
      else
        Usage();
    } else if (strcmp(a, "--password") == 0) {
      options.password = value(a);
      options.has_password = true;
    } else if (strcmp(a, "--password-cancel") == 0) {
      options.has_password = false;
    } else if (strcmp(a, "--press") == 0 || strcmp(a, "--no-unzip") == 0) {
      const char* word = a[2] == 'n' ? "close" : value(a);
      int id = 0;
      for (const Answer& p : kPressWords)
        if (strcmp(p.word, word) == 0) id = p.id;
      if (!id) Usage();
      if (!options.presses_given) options.presses.clear();
      options.presses_given = true;
      options.presses.push_back(id);
    } else if (strcmp(a, "--browse") == 0) {
      options.browses.push_back({true, DosPath(value(a))});
    } else if (strcmp(a, "--browse-cancel") == 0) {
      options.browses.push_back({false, ""});
    } else if (strcmp(a, "--click-during-run") == 0) {
      options.click_during_run = true;
    } else if (strcmp(a, "--shift") == 0) {
      options.shift = true;
    } else if (strcmp(a, "--insert") == 0) {
      options.inserts.push_back(value(a));
    } else if (strcmp(a, "--drive") == 0) {
      options.drives.push_back(value(a));
    } else if (strcmp(a, "--timeout") == 0) {
      options.timeout_seconds = atoi(value(a));
      if (options.timeout_seconds <= 0) Usage();
    } else if (strcmp(a, "--hold") == 0) {
      options.hold_ms = static_cast<DWORD>(atoi(value(a)));
    } else if (strcmp(a, "--verbose") == 0) {
      options.verbose = true;
    } else {
      fprintf(stderr, "arkivo-e2e-driver: unknown option %s\n", a);
      Usage();
    }
  }
  if (i >= argc) Usage();
  options.image = DosPath(argv[i++]);
  for (; i < argc; i++) {
    options.arguments += ' ';
    options.arguments += argv[i];
  }
}

// The drive itself is mapped in the Wine prefix before the driver starts
// (tests/wine/run-driver.sh); here it is only checked.
void CheckDrives() {
  for (const std::string& d : options.drives) {
    size_t eq = d.find('=');
    if (eq != 1 || !isalpha(static_cast<unsigned char>(d[0]))) Fail("--drive takes X=DIR");
    char root[4] = {d[0], ':', '\\', 0};
    if (GetFileAttributesA(root) == INVALID_FILE_ATTRIBUTES)
      fprintf(stderr, "arkivo-e2e-driver: warning: drive %c: is not mapped\n", d[0]);
  }
}

// ---- reading the stub's windows

std::string WindowText(HWND window) {
  char buffer[4096];
  DWORD_PTR length = 0;
  if (!window) return "";
  if (!SendMessageTimeoutA(window, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer),
                           SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs, &length))
    return "";
  if (length >= sizeof buffer) length = sizeof buffer - 1;
  buffer[length] = 0;
  return buffer;
}

std::string ClassName(HWND window) {
  char name[64];
  int n = GetClassNameA(window, name, sizeof name);
  return std::string(name, n > 0 ? n : 0);
}

bool IsDialog(HWND window) { return ClassName(window) == "#32770"; }

bool Contains(const std::vector<HWND>& list, HWND window) {
  for (HWND w : list)
    if (w == window) return true;
  return false;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid == child_id) reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> ChildWindows() {
  std::vector<HWND> list;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&list));
  return list;
}

// Texts go on one line, as arkivo-sfx-host writes them: newlines and tabs
// as \n and \t, carriage returns dropped.
std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c != '\r')
      out += c;
  }
  return out;
}

void PrintLine(const std::string& line) {
  fputs(line.c_str(), stdout);
  fputc('\n', stdout);
  fflush(stdout);
}

DWORD start_tick;

void Describe(HWND window) {
  if (!options.verbose) return;
  fprintf(stderr, "[%lu ms] window", GetTickCount() - start_tick);
  fprintf(stderr, " %p class %s text \"%s\" style %08lx owner %p\n", (void*)window,
          ClassName(window).c_str(), Escape(WindowText(window)).c_str(),
          GetWindowLongA(window, GWL_STYLE), (void*)GetWindow(window, GW_OWNER));
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    // A password field's text is a secret.
    bool secret = (GetWindowLongA(c, GWL_STYLE) & ES_PASSWORD) && ClassName(c) == "Edit";
    fprintf(stderr, "  child id %d class %s text \"%s\" style %08lx visible %d\n",
            GetDlgCtrlID(c), ClassName(c).c_str(), secret ? "(hidden)" : Escape(WindowText(c)).c_str(),
            GetWindowLongA(c, GWL_STYLE), IsWindowVisible(c) ? 1 : 0);
  }
}

DialogSnapshot* snapshot;

// The dialog line comes from the hook's snapshot, taken inside the
// self-extractor as WM_INITDIALOG returned.
void PrintDialogLine() {
  if (dialog_printed || !snapshot || !snapshot->ready) return;
  dialog_printed = true;
  main_dialog = reinterpret_cast<HWND>(static_cast<UINT_PTR>(snapshot->dialog));
  unattended = snapshot->unzip_posted != 0;
  PrintLine("dialog\t" + Escape(snapshot->caption) + "\t" + Escape(snapshot->intro) + "\t" +
            Escape(snapshot->folder));
}

// The status line is read at each sync point (before a box line) and
// printed when it changed since the last one printed.
void SyncStatus() {
  if (!main_dialog || !IsWindow(main_dialog)) return;
  std::string status = WindowText(GetDlgItem(main_dialog, kStatusId));
  if (status == last_status) return;
  last_status = status;
  PrintLine("status\t" + Escape(status));
}

// ---- message box icons

// Under Wine every process loads its own copy of a system icon, so handles
// cannot be compared: the icon control's pixels on the screen are compared
// with the system icon drawn here on the same background.
bool CaptureRect(const RECT& r, std::vector<COLORREF>& pixels) {
  int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0 || w > 256 || h > 256) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BOOL ok = BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
  pixels.clear();
  if (ok)
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) pixels.push_back(GetPixel(memory, x, y) & 0xFFFFFF);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return ok;
}

void RenderIcon(LPCSTR which, int w, int h, COLORREF background, std::vector<COLORREF>& pixels) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  HBRUSH brush = CreateSolidBrush(background);
  RECT all = {0, 0, w, h};
  FillRect(memory, &all, brush);
  DeleteObject(brush);
  DrawIconEx(memory, 0, 0, LoadIconA(nullptr, which), 0, 0, 0, nullptr, DI_NORMAL | DI_DEFAULTSIZE);
  pixels.clear();
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) pixels.push_back(GetPixel(memory, x, y) & 0xFFFFFF);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

HWND BoxIcon(HWND box) {
  for (int id : kBoxIconIds) {
    HWND icon = GetDlgItem(box, id);
    if (icon && ClassName(icon) == "Static") return icon;
  }
  return nullptr;
}

struct SystemIcon {
  LPCSTR id;
  const char* name;
};
const SystemIcon kSystemIcons[] = {{IDI_HAND, "error"},
                                   {IDI_QUESTION, "question"},
                                   {IDI_EXCLAMATION, "warning"},
                                   {IDI_ASTERISK, "information"}};

const char* IconKind(HWND box) {
  HWND icon = BoxIcon(box);
  if (!icon || !IsWindowVisible(icon)) return "none";
  DWORD_PTR handle = 0;
  if (!SendMessageTimeoutA(icon, STM_GETICON, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                           kSendTimeoutMs, &handle))
    return "?";
  if (!handle) return "none";
  // On Windows the shared system icons have one handle in every process.
  for (const SystemIcon& known : kSystemIcons)
    if (reinterpret_cast<HICON>(handle) == LoadIconA(nullptr, known.id)) return known.name;
  // Under Wine they do not: compare pixels, once the box has been painted.
  RECT r;
  GetWindowRect(icon, &r);
  int w = r.right - r.left, h = r.bottom - r.top;
  DWORD until = GetTickCount() + kIconSettleMs;
  std::vector<COLORREF> shown, drawn;
  do {
    if (CaptureRect(r, shown) && !shown.empty()) {
      for (const SystemIcon& known : kSystemIcons) {
        RenderIcon(known.id, w, h, shown[0], drawn);
        if (shown == drawn) return known.name;
      }
    }
    Sleep(20);
  } while (static_cast<LONG>(GetTickCount() - until) < 0);
  return "?";
}

// ---- answering

struct BoxButtons {
  const char* name;
  std::vector<int> ids;
};
const BoxButtons kButtonSets[] = {
    {"OK", {IDOK}},
    {"OKCANCEL", {IDOK, IDCANCEL}},
    {"YESNO", {IDYES, IDNO}},
    {"YESNOCANCEL", {IDYES, IDNO, IDCANCEL}},
    {"ABORTRETRYIGNORE", {IDABORT, IDRETRY, IDIGNORE}},
    {"RETRYCANCEL", {IDRETRY, IDCANCEL}},
};

std::vector<int> PresentButtons(HWND box) {
  std::vector<int> ids;
  for (int id = IDOK; id <= IDNO; id++) {
    HWND b = GetDlgItem(box, id);
    if (b && IsWindowVisible(b) && ClassName(b) == "Button") ids.push_back(id);
  }
  return ids;
}

const char* ButtonSetName(const std::vector<int>& ids) {
  for (const BoxButtons& set : kButtonSets) {
    std::vector<int> sorted = set.ids;
    std::vector<int> have = ids;
    std::sort(sorted.begin(), sorted.end());
    if (sorted == have) return set.name;
  }
  return "?";
}

int DefaultButton(HWND box, const std::vector<int>& ids) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutA(box, DM_GETDEFID, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs,
                          &result) &&
      HIWORD(result) == DC_HASDEFID) {
    int id = LOWORD(result);
    for (int have : ids)
      if (have == id) return id;
  }
  for (int id : ids)
    if ((GetWindowLongA(GetDlgItem(box, id), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON) return id;
  return ids.empty() ? IDOK : ids[0];
}

void Press(HWND dialog, int id) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// A disk change under Wine: the label of a drive is read once, when the drive
// is registered, but its files are read each time; so the disk's files are
// copied over the drive's (the stub has closed its volume before asking). A
// file that cannot be replaced (the running self-extractor) stays.
void InsertDisk(const std::string& folder) {
  std::string from = DosPath(folder);
  char drive = options.image.empty() ? 'A' : options.image[0];
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((from + "\\*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      std::string to = std::string(1, drive) + ":\\" + found.cFileName;
      CopyFileA((from + "\\" + found.cFileName).c_str(), to.c_str(), FALSE);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::string name = folder;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  name = name.substr(name.find_last_of('/') + 1);
  PrintLine(std::string("insert\t") + drive + ":\t" + Escape(name));
}

bool IsDiskPrompt(const std::string& text) {
  return text.rfind("Please insert ", 0) == 0 || text.rfind("The disk in the drive appears", 0) == 0;
}

void HandleBox(HWND box) {
  box_seen = true;
  Describe(box);
  PrintDialogLine();
  // With no disk left to put in (and no answer left) the user gives up at a
  // disk prompt, as arkivo-sfx-host's user does.
  bool disk_prompt = IsDiskPrompt(WindowText(GetDlgItem(box, kBoxTextId)));
  bool give_up =
      disk_prompt && next_insert >= options.inserts.size() && next_answer >= options.answers.size();
  if (disk_prompt && next_insert < options.inserts.size()) InsertDisk(options.inserts[next_insert++]);
  HWND owner = GetWindow(box, GW_OWNER);
  bool owned_by_main = main_dialog && owner == main_dialog;
  SyncStatus();
  std::vector<int> ids = PresentButtons(box);
  int answer = DefaultButton(box, ids);
  for (int id : ids)
    if (give_up && id == IDCANCEL) answer = IDCANCEL;
  if (next_answer < options.answers.size()) {
    int wanted = options.answers[next_answer++];
    bool present = false;
    for (int id : ids) present = present || id == wanted;
    if (present)
      answer = wanted;
    else
      fprintf(stderr, "arkivo-e2e-driver: no %s button on this box; pressing the default\n",
              AnswerWord(wanted));
  }
  std::string line = "box\t";
  line += owned_by_main ? "main" : "none";
  line += "\t" + Escape(WindowText(box));
  line += "\t" + Escape(WindowText(GetDlgItem(box, kBoxTextId)));
  line += "\t";
  line += ButtonSetName(ids);
  line += "\t";
  line += IconKind(box);
  line += "\t";
  line += AnswerWord(answer);
  PrintLine(line);
  if (options.verbose) fprintf(stderr, "[%lu ms] answered\n", GetTickCount() - start_tick);
  Press(box, answer);
}

// One line per button pressed, as arkivo-sfx-host writes them; the typed
// text is never printed. OK is sent, so that a dialog still open after it
// (an empty field) is seen at once and gets its Cancel.
void HandlePasswordDialog(HWND dialog) {
  Describe(dialog);
  PrintDialogLine();
  SyncStatus();
  std::string line = "password\t" + Escape(WindowText(dialog)) + "\t" +
                     Escape(WindowText(GetDlgItem(dialog, kPasswordPromptId))) + "\t";
  if (options.has_password) {
    SendMessageTimeoutA(GetDlgItem(dialog, kPasswordId), WM_SETTEXT, 0,
                        reinterpret_cast<LPARAM>(options.password.c_str()), SMTO_NORMAL,
                        kSendTimeoutMs, nullptr);
    PrintLine(line + "ok");
    Sleep(options.hold_ms);
    SendMessageTimeoutA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                        reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)), SMTO_NORMAL,
                        kSendTimeoutMs, nullptr);
    if (!IsWindow(dialog) || !IsWindowVisible(dialog)) return;
  }
  PrintLine(line + "cancel");
  Press(dialog, IDCANCEL);
}

bool IsFolderBrowser(HWND window) {
  HWND tree = GetDlgItem(window, kBrowserTreeId);
  return tree && ClassName(tree) == "SysTreeView32";
}

// The folder was selected inside the self-extractor by the hook as the
// browser started (the selection message carries a pointer); here the
// choice is confirmed or the browser cancelled. The line is printed when
// Browse has returned, with the folder as the self-extractor took it.
std::string browse_line;
bool browse_chosen;

void HandleFolderBrowser(HWND browser) {
  Describe(browser);
  PrintDialogLine();
  SyncStatus();
  BrowseAnswer answer = {false, ""};
  if (next_browse < options.browses.size()) answer = options.browses[next_browse++];
  browse_line = "browse\t" + Escape(WindowText(GetDlgItem(browser, kBrowserTitleId))) + "\t";
  browse_chosen = answer.choose;
  if (answer.choose) {
    DWORD until = GetTickCount() + kSelectionWaitMs;
    while (!snapshot->browse_selected && static_cast<LONG>(GetTickCount() - until) < 0) Sleep(kPollMs);
    if (!snapshot->browse_selected)
      fprintf(stderr, "arkivo-e2e-driver: the browser did not take the folder; confirming its own\n");
  }
  Press(browser, answer.choose ? IDOK : IDCANCEL);
}

// A command is sent, not posted, from a thread of its own: the send returns
// when the stub's command handler has returned, so the command's end is exact.
DWORD WINAPI SendCommand(void* id) {
  DWORD_PTR result;
  int command = static_cast<int>(reinterpret_cast<INT_PTR>(id));
  SendMessageTimeoutA(main_dialog, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(main_dialog, command)), SMTO_NORMAL,
                      static_cast<UINT>(options.timeout_seconds) * 1000u, &result);
  InterlockedExchange(&command_running, 0);
  return 0;
}

void PressClose() {
  close_pressed = true;
  Press(main_dialog, IDCANCEL);
}

// The next --press: a button that is missing, hidden or disabled is passed
// over; when they run out, Close. The folder and the checkbox are set once,
// before the first.
void PressNext() {
  if (!fields_set) {
    fields_set = true;
    if (options.has_folder)
      SendMessageTimeoutA(GetDlgItem(main_dialog, kFolderId), WM_SETTEXT, 0,
                          reinterpret_cast<LPARAM>(options.folder.c_str()), SMTO_NORMAL,
                          kSendTimeoutMs, nullptr);
    if (options.overwrite >= 0)
      SendMessageTimeoutA(GetDlgItem(main_dialog, kOverwriteId), BM_SETCHECK,
                          options.overwrite ? BST_CHECKED : BST_UNCHECKED, 0, SMTO_NORMAL,
                          kSendTimeoutMs, nullptr);
  }
  while (next_press < options.presses.size()) {
    int id = options.presses[next_press++];
    HWND button = GetDlgItem(main_dialog, id);
    if (!button || !IsWindowVisible(button) || !IsWindowEnabled(button)) continue;
    if (id == IDCANCEL) return PressClose();
    if (id == kBrowseId) {
      // What the hook selects when the browser starts.
      const BrowseAnswer* a = next_browse < options.browses.size() ? &options.browses[next_browse] : nullptr;
      lstrcpynA(snapshot->browse_folder, a && a->choose ? a->folder.c_str() : "", MAX_PATH);
      InterlockedExchange(&snapshot->browse_selected, 0);
    }
    InterlockedExchange(&command_running, 1);
    HANDLE thread = CreateThread(nullptr, 0, SendCommand, reinterpret_cast<void*>(static_cast<INT_PTR>(id)), 0, nullptr);
    if (!thread) Fail("cannot start the command thread");
    CloseHandle(thread);
    return;
  }
  PressClose();
}

// The hook library beside the driver, set on the self-extractor's thread
// before it runs, and the mapping that it writes the dialog snapshot into.
void SetHook(const PROCESS_INFORMATION& pi) {
  char name[64];
  wsprintfA(name, SNAPSHOT_NAME_FORMAT, pi.dwProcessId);
  HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      sizeof(DialogSnapshot), name);
  if (mapping)
    snapshot = static_cast<DialogSnapshot*>(
        MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(DialogSnapshot)));
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  while (n > 0 && path[n - 1] != '\\' && path[n - 1] != '/') n--;
  path[n] = 0;
  std::string library = std::string(path) + "arkivo-e2e-hook.dll";
  HMODULE module = LoadLibraryA(library.c_str());
  FARPROC proc = module ? GetProcAddress(module, "ArkivoCallWndRetProc") : nullptr;
  FARPROC before = module ? GetProcAddress(module, "ArkivoCallWndProc") : nullptr;
  if (snapshot) snapshot->click_during_run = options.click_during_run;
  if (snapshot) snapshot->shift = options.shift;
  if (!snapshot || !proc || !before ||
      !SetWindowsHookExA(WH_CALLWNDPROCRET, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(proc)),
                         module, pi.dwThreadId) ||
      ((options.click_during_run || options.shift) &&
       !SetWindowsHookExA(WH_CALLWNDPROC, reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(before)),
                          module, pi.dwThreadId))) {
    TerminateProcess(pi.hProcess, 255);
    fprintf(stderr, "arkivo-e2e-driver: cannot set the hook from %s (error %lu)\n",
            library.c_str(), GetLastError());
    exit(2);
  }
}

bool Expired() { return static_cast<LONG>(GetTickCount() - deadline) >= 0; }

// One look at the self-extractor's windows: print and answer what is new.
void Poll() {
  std::vector<HWND> windows = ChildWindows();
  // Forget windows that are gone: handles may be reused.
  std::vector<HWND> kept;
  for (HWND w : handled_windows)
    if (IsWindow(w) && Contains(windows, w)) kept.push_back(w);
  handled_windows.swap(kept);

  PrintDialogLine();
  bool box_up = false;
  for (HWND w : windows) {
    if (w == main_dialog || !IsWindowVisible(w) || !IsDialog(w)) continue;
    if (!dialog_printed && GetDlgItem(w, kFolderId)) {
      // The main dialog is up and initialised, so the hook must have seen it.
      static DWORD first_seen;
      if (!first_seen) first_seen = GetTickCount();
      if (GetTickCount() - first_seen > kSnapshotWaitMs) {
        TerminateProcess(child_process, 255);
        Fail("the main dialog is up but the hook recorded nothing");
      }
      continue;
    }
    box_up = true;
    if (Contains(handled_windows, w)) continue;
    if (GetDlgItem(w, kPasswordId)) {
      handled_windows.push_back(w);
      HandlePasswordDialog(w);
    } else if (IsFolderBrowser(w)) {
      handled_windows.push_back(w);
      HandleFolderBrowser(w);
    } else if (GetDlgItem(w, kBoxTextId)) {
      handled_windows.push_back(w);
      HandleBox(w);
    }
  }

  // The user: the --press buttons in order once the dialog is up, each when
  // the last command is over, then Close; an unattended run that leaves the
  // dialog open (a refused folder) gets the Close alone.
  if (!dialog_printed || !IsWindow(main_dialog) || !IsWindowVisible(main_dialog)) return;
  if (unattended) {
    if (!close_pressed && snapshot->unzip_returned && !box_up) {
      close_pressed = true;
      Press(main_dialog, IDCANCEL);
    }
    return;
  }
  if (!browse_line.empty() && !command_running) {
    PrintLine(browse_line + (browse_chosen ? Escape(WindowText(GetDlgItem(main_dialog, kFolderId))) : "cancel"));
    browse_line.clear();
  }
  if (!close_pressed && !command_running && !box_up) PressNext();
}

int Run() {
  std::string command = "\"" + options.image + "\"" + options.arguments;
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(options.image.c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_SUSPENDED, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "arkivo-e2e-driver: cannot start %s (error %lu)\n", options.image.c_str(),
            GetLastError());
    return 2;
  }
  child_process = pi.hProcess;
  child_id = pi.dwProcessId;
  SetHook(pi);
  start_tick = GetTickCount();
  deadline = start_tick + static_cast<DWORD>(options.timeout_seconds) * 1000u;
  ResumeThread(pi.hThread);
  CloseHandle(pi.hThread);

  for (;;) {
    if (Expired()) {
      TerminateProcess(child_process, 255);
      fprintf(stderr, "arkivo-e2e-driver: timed out after %d s; the self-extractor was killed\n",
              options.timeout_seconds);
      return 3;
    }
    Poll();
    if (WaitForSingleObject(child_process, kPollMs) == WAIT_OBJECT_0) break;
  }
  // A dialog that came and went between two looks is still reported.
  PrintDialogLine();
  if (options.verbose) fprintf(stderr, "[%lu ms] exited\n", GetTickCount() - start_tick);
  DWORD code = 0;
  GetExitCodeProcess(child_process, &code);
  CloseHandle(child_process);
  PrintLine("exit\t" + std::to_string(code));
  // Every run of the stub shows its dialog or at least one box; one that
  // showed neither could not reach the desktop (a wineserver without a
  // display, for one), which must not pass as a clean run.
  if (!dialog_printed && !box_seen) {
    fprintf(stderr, "arkivo-e2e-driver: the self-extractor showed no dialog and no box\n");
    return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  _setmode(_fileno(stdout), _O_BINARY);
  ParseOptions(argc, argv);
  CheckDrives();
  return Run();
}
