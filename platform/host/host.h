// Controls of the host stand-in, for the runner and the tests: what the
// simulated machine looks like, what the simulated user answers, and the
// transcript of what the program showed.
#pragma once
#include <stdio.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/host/win.h"

// One message box as the program showed it.
struct HostBox {
  bool owned;  // owner window given (the main dialog)
  std::string title;
  std::string text;
  std::string buttons;  // OK, OKCANCEL, YESNO, YESNOCANCEL, ABORTRETRYIGNORE, RETRYCANCEL
  std::string icon;     // none, error, question, warning, information
  std::string answer;   // ok, cancel, abort, retry, ignore, yes, no
};

// Back to a fresh simulated machine: no drives but Z: -> "/", empty
// environment, code page 1252, answers and transcript cleared.
void HostReset();

// Machine configuration.
void HostMapDrive(char letter, const char* host_folder, UINT drive_type = DRIVE_FIXED);
void HostUnmapDrive(char letter);
void HostSetEnvironment(const char* name, const char* value);  // null value removes it
void HostSetCodePage(UINT code_page);
void HostSetVersion(DWORD version);
void HostSetWindowsDirectory(const char* path);  // Windows form, e.g. "C:\\windows"
void HostSetShellFunctions(bool browse, bool get_malloc, bool get_path);
// The folder browser: each call takes the next answer, a Windows folder to
// choose (null: Cancel); with none left the user cancels. It writes the line
// "browse <title> <folder or cancel>" to the transcript.
void HostAddBrowseAnswer(const char* windows_folder);
// SHGetMalloc fails; SHGetPathFromIDList fails.
void HostFailShell(bool get_malloc, bool get_path);
// References the shell allocator holds from callers; item lists not yet freed.
int HostShellReferences();
size_t HostShellItemsLive();
void HostSetRegistryValue(const char* subkey, const char* value);  // null removes it
void HostSetShiftDown(bool down);
void HostSetWinExecResult(UINT result);
// The Nth allocation from now (1 = the next) fails; 0 turns the hook off.
void HostFailAllocation(int nth);
// Watches a block: when LocalFree or GlobalFree releases it, records whether
// its first `size` bytes were all zero. State: -1 not released yet, 0
// released with a byte left, 1 released zeroed.
void HostWatchRelease(const void* block, size_t size);
int HostWatchedReleaseState();
// The Nth _lread from now fails (-1), or with `short_read` returns half the
// bytes asked for; the Nth _lwrite writes half and reports that count (-1
// when that is nothing), as a full disk does. 0 turns a hook off.
void HostFailRead(int nth, bool short_read = false);
void HostFailWrite(int nth);
// Calls made since the last HostReset.
struct HostCallCounts {
  int reads = 0, writes = 0, allocations = 0;
};
HostCallCounts HostCounts();

// A handle for an open host file descriptor (a duplicate above the standard
// ones, which mean something else to the program), for tools that work on
// stdin and stdout; HFILE_ERROR on failure.
HFILE HostHandleForDescriptor(int fd);

// The program start: the image's host path and the command line after it.
// Loads the build parameter block from the image; false (with a reason) when
// the file cannot be read or holds no parameter block.
bool HostLoadImage(const char* host_path, std::string* error);
// The command line exactly as the program will see it (for split tests).
void HostSetCommandLine(const char* line);
void HostSetCurrentDirectory(const char* host_folder);

// The simulated user.
void HostAddAnswer(const char* word);  // ok, cancel, yes, no, abort, retry, ignore
size_t HostAnswersLeft();
// Called with the text of every message box before it is answered (null:
// none); the user may change the machine there, e.g. swap a disk.
void HostBeforeBox(std::function<void(const char* text)> hook);

// Paths between the two worlds. False when the drive is not mapped.
bool HostPathFromWindows(const char* windows_path, std::string* host_path);
std::string HostPathToWindows(const std::string& host_path);

// What was shown: every box, and the transcript lines of DESIGN.md.
const std::vector<HostBox>& HostBoxes();
const std::string& HostTranscript();
void HostTranscriptLine(const std::string& line);
// Also copy each transcript line to this stream as it happens (null: none).
void HostEchoTranscript(FILE* stream);
// Records calls that configure the process (DLL search, library loads, WinExec).
const std::vector<std::string>& HostCallLog();
void HostLogCall(const std::string& entry);
// Writes a status line when the status of dialog `owner` changed since the
// last one written (as before a box line).
void HostSyncStatus(HWND owner);
// The transcript form of a text: tabs and newlines escaped.
std::string HostEscape(const std::string& text);

// ---- Headless windows -------------------------------------------------------
// Windows, dialogs, the queue, timers and painting live until the next
// HostReset (which calls this); a destroyed window stays readable through the
// inspection calls below, while the Windows calls treat it as gone.
void HostResetWindows();

// The test clock, in milliseconds. Timers fire (a WM_TIMER is taken from the
// queue) once the clock has reached their due time; nothing else moves it.
DWORD HostClock();
void HostAdvanceClock(DWORD milliseconds);
// The screen the dialogs are centred on (1024 x 768 after a reset).
void HostSetScreenSize(int width, int height);
// Failure hooks: SetTimer returns 0; GetTextExtentPoint32A returns FALSE;
// no dialog can be created (no desktop: DialogBoxIndirectParamA returns -1).
void HostFailSetTimer(bool fail);
void HostFailDialogs(bool fail);
void HostFailTextMeasure(bool fail);

// Called for every dialog once WM_INITDIALOG has returned and the dialog is
// shown, before its modal loop starts (null: none).
void HostOnDialogReady(std::function<void(HWND dialog)> hook);
// Called at the start of every look at the queue with the number of looks so
// far (1 for the first): a PeekMessageA, or a GetQueueStatus that finds
// something together with the PeekMessageA after it. It may advance the clock
// or act as the user, which only posts input. Null: none.
void HostOnPeek(std::function<void(unsigned count)> hook);

// The simulated user. A modal loop whose queue is idle (nothing posted, no
// window to paint, no timer due) lets the user act: first the queued idle
// actions in order, then the idle user (true: it acted). With neither, the
// user closes the dialog from its system menu; a dialog that is still idle
// after that is ended with -1 and "dialog stuck" goes to the call log.
void HostAtIdle(std::function<void()> action);
size_t HostIdleActionsLeft();
void HostSetIdleUser(std::function<bool(HWND dialog)> user);
// The innermost running dialog (null when none).
HWND HostActiveDialog();
// Acting now on the innermost running dialog; each posts the input that the
// real action would bring and returns false when there is nothing to act on.
// A click on a disabled or hidden control lands on the dialog itself.
bool HostUserClick(int id);         // left click on control `id`; 0: the dialog's client area
bool HostUserClickCaption();        // left click on the title bar
bool HostUserRightClick(int id);    // right click on control `id`; 0: the dialog
bool HostUserType(int id, const char* text);  // replaces the field's text, cut at its limit
bool HostUserSetCheck(int id, bool checked);  // clicks the checkbox when its state differs
bool HostUserKey(int virtual_key);  // key press and release on the focus window
bool HostUserClose();               // Close from the system menu (WM_SYSCOMMAND SC_CLOSE)

// Inspection.
struct HostControl {
  bool exists;  // created and not destroyed by DestroyWindow
  std::string class_name;  // "button", "edit", "static" or the registered name
  std::string text;
  DWORD style;
  bool visible;  // its own visibility, whatever its parent's
  bool enabled;
  int check;
  int limit;  // edit controls: the text limit
  RECT rect;  // in pixels, relative to the dialog's client area
};
HostControl HostControlOf(HWND dialog, int id);
std::string HostWindowText(HWND window);
HWND HostFocus(HWND dialog);  // the control that has the focus in `dialog`
HWND HostActiveWindow();      // last given to SetActiveWindow or SetForegroundWindow
std::string HostCursorName(); // "arrow", "wait", "other" or "none": the cursor last set

// Painting: every ExtTextOutA, with the state of its device context.
struct HostTextOut {
  HWND window;
  int id;  // control id of the window painted on
  int x, y;
  UINT options;
  RECT rect;
  bool has_rect;
  std::string text;
  COLORREF text_color, back_color;
  UINT align;
  std::string font_face;  // of the selected font; "System" for the stock font
  LONG font_height;
};
const std::vector<HostTextOut>& HostTextOuts();
void HostClearPaintRecord();
// Recording of text output on or off (on after a reset); counts go on.
void HostRecordPaints(bool on);
// WM_PAINT messages the window has handled.
int HostPaintCount(HWND window);
// The window's text at each of its paints, in order.
std::vector<std::string> HostPaintedTexts(HWND window);
// Fonts made with CreateFontIndirectA and not deleted; device contexts not released.
int HostLiveFonts();
int HostLiveDcs();
// A window of a registered or built-in class outside any dialog (for tests).
// Pixels; relative to the parent's client area, or the screen without one.
HWND HostCreateWindow(const char* class_name, const char* text, DWORD style, int x, int y,
                      int width, int height, HWND parent, int id);
