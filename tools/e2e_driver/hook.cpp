// arkivo-e2e-hook.dll: a window-procedure hook that the driver sets on the
// self-extractor's thread. When the main dialog's WM_INITDIALOG has returned
// it records the dialog's texts and whether the dialog posted Unzip to itself,
// before the dialog is shown and before any posted command runs, so that the
// driver sees them even when an unattended run closes the dialog at once.
// With --click-during-run it also queues a left click on the main dialog as
// the sent Unzip command arrives, before the dialog handles it: a click
// posted by the driver could be taken by the idle dialog before the command
// came, while this one is always found by the run's first look at the queue.
// For an unattended run it also tells the driver when the posted Unzip has
// been handled, so that a dialog left open (a refused folder) gets its Close.
// With --shift it puts Shift down in the thread's keyboard state as each
// command reaches the main dialog: a key sent from the driver would reach
// only the window with the focus, and the display's own key state (a focus
// change reads it) could lift it again before the stub asks.
// When the system folder browser starts it selects the folder the driver
// named: the selection message carries a pointer, so it must come from here.
// No C runtime: only kernel32 and user32 are loaded into the self-extractor.
#include "snapshot.h"

namespace {

constexpr int kFolderId = 106;
constexpr int kIntroId = 101;
constexpr int kBrowserTreeId = 0x3741;
constexpr UINT kSetSelectionA = WM_USER + 102;  // BFFM_SETSELECTIONA

DialogSnapshot* OpenSnapshot(HANDLE* mapping) {
  char name[64];
  wsprintfA(name, SNAPSHOT_NAME_FORMAT, GetCurrentProcessId());
  *mapping = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name);
  if (!*mapping) return nullptr;
  return static_cast<DialogSnapshot*>(
      MapViewOfFile(*mapping, FILE_MAP_WRITE, 0, 0, sizeof(DialogSnapshot)));
}

WNDPROC dialog_procedure;

// Wraps the main dialog of an unattended run to see its Unzip return.
LRESULT CALLBACK WatchUnzip(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = CallWindowProcA(dialog_procedure, dialog, message, wparam, lparam);
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
    HANDLE mapping;
    DialogSnapshot* s = OpenSnapshot(&mapping);
    if (!mapping) return result;
    if (s) InterlockedExchange(&s->unzip_returned, 1);
    if (s) UnmapViewOfFile(s);
    CloseHandle(mapping);
  }
  return result;
}

void TakeSnapshot(HWND dialog) {
  HANDLE mapping;
  DialogSnapshot* s = OpenSnapshot(&mapping);
  if (!mapping) return;
  if (s && !s->ready) {
    s->dialog = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(dialog));
    GetWindowTextA(dialog, s->caption, SNAPSHOT_TEXT_SIZE);
    GetDlgItemTextA(dialog, kIntroId, s->intro, SNAPSHOT_TEXT_SIZE);
    GetDlgItemTextA(dialog, kFolderId, s->folder, SNAPSHOT_TEXT_SIZE);
    MSG pending;
    s->unzip_posted = PeekMessageA(&pending, dialog, WM_COMMAND, WM_COMMAND, PM_NOREMOVE | PM_NOYIELD) &&
                      LOWORD(pending.wParam) == IDOK;
    if (s->unzip_posted)
      dialog_procedure = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchUnzip)));
    InterlockedExchange(&s->ready, 1);
  }
  if (s) UnmapViewOfFile(s);
  CloseHandle(mapping);
}

void SelectBrowseFolder(HWND browser) {
  HANDLE mapping;
  DialogSnapshot* s = OpenSnapshot(&mapping);
  if (!mapping) return;
  if (s && s->browse_folder[0]) {
    SendMessageA(browser, kSetSelectionA, TRUE, reinterpret_cast<LPARAM>(s->browse_folder));
    InterlockedExchange(&s->browse_selected, 1);
  }
  if (s) UnmapViewOfFile(s);
  CloseHandle(mapping);
}

void ClickIfAsked(HWND dialog) {
  HANDLE mapping;
  DialogSnapshot* s = OpenSnapshot(&mapping);
  if (!mapping) return;
  if (s && InterlockedExchange(&s->click_during_run, 0)) {
    PostMessageA(dialog, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    PostMessageA(dialog, WM_LBUTTONUP, 0, 0);
  }
  if (s) UnmapViewOfFile(s);
  CloseHandle(mapping);
}

void HoldShiftIfAsked() {
  HANDLE mapping;
  DialogSnapshot* s = OpenSnapshot(&mapping);
  if (!mapping) return;
  if (s && s->shift) {
    BYTE keys[256];
    if (GetKeyboardState(keys)) {
      keys[VK_SHIFT] |= 0x80;
      keys[VK_LSHIFT] |= 0x80;
      SetKeyboardState(keys);
    }
  }
  if (s) UnmapViewOfFile(s);
  CloseHandle(mapping);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK ArkivoCallWndProc(int code, WPARAM wparam,
                                                                   LPARAM lparam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lparam);
    if (m->message == WM_COMMAND && GetDlgItem(m->hwnd, kFolderId)) HoldShiftIfAsked();
    if (m->message == WM_COMMAND && LOWORD(m->wParam) == IDOK && GetDlgItem(m->hwnd, kFolderId))
      ClickIfAsked(m->hwnd);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

extern "C" __declspec(dllexport) LRESULT CALLBACK ArkivoCallWndRetProc(int code, WPARAM wparam,
                                                                      LPARAM lparam) {
  if (code == HC_ACTION) {
    const CWPRETSTRUCT* m = reinterpret_cast<const CWPRETSTRUCT*>(lparam);
    if (m->message == WM_INITDIALOG && GetDlgItem(m->hwnd, kFolderId)) TakeSnapshot(m->hwnd);
    if (m->message == WM_INITDIALOG && GetDlgItem(m->hwnd, kBrowserTreeId)) SelectBrowseFolder(m->hwnd);
  }
  return CallNextHookEx(nullptr, code, wparam, lparam);
}

extern "C" BOOL WINAPI HookEntry(HINSTANCE, DWORD, void*) { return TRUE; }
