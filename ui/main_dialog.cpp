// The main dialog: initialisation, commands, the unzip run with its abort
// point, the progress timer and the message pump that lets the user abort.
#include "ui/main_dialog.h"

#include "archive/spanned.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "dest/launch.h"
#include "dest/paths.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/meter.h"
#include "ui/password.h"

// Set by InitialiseDialog; while it is null, CheckForAbort removes input messages from the queue
// without asking the abort question, and ShowHelp and the success box have no owner.
HWND main_dialog;
// True while the meter is shown in place of the status line; PrepareMeter or OnProgressTimer set
// it, and Unzip clears it once the run is over.
bool meter_visible;
HWND meter_window;
// Nonzero only while the one-shot progress timer is pending; it goes back to zero when the timer
// fires or when the run ends.
UINT_PTR progress_timer;

// Names longer than this give way to message 51 in the introduction.
#define INTRO_NAME_LIMIT 24

static const char unsupported_folder_text[] =
    "The selected folder contains unsupported\ncharacters, please choose a different folder.";

// Armed by RunUnzip for the length of one run; a jump back to it makes ARM_ABORT_POINT return a
// nonzero code.
static AbortPoint run_abort_point;

void PrepareDialog(HWND window) {
  if (double_byte_font) SendMessageA(window, WM_SETFONT, (WPARAM)double_byte_font, TRUE);
  RECT rect;
  GetWindowRect(window, &rect);
  // For example, a 640-pixel screen and a 300-pixel window give x = (640 - 300) / 2 = 170.
  int x = (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2;
  SetWindowPos(window, HWND_TOP, x, y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

static void ShowStatusLine(HWND dialog, bool show) {
  ShowWindow(GetDlgItem(dialog, ID_STATUS), show ? SW_SHOW : SW_HIDE);
}

static void InitialiseDialog(HWND dialog) {
  PrepareDialog(dialog);
  // The browse button is destroyed unless all three shell entry points were found and new_shell is
  // set, so CanPress-style checks later find no button.
  if (!shell_browse_for_folder || !shell_get_malloc || !shell_get_path_from_id_list || !new_shell) {
    HWND browse = GetDlgItem(dialog, ID_BROWSE);
    if (browse) DestroyWindow(browse);
  }
  SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_SETCHECK,
                      overwrite_without_prompting ? BST_CHECKED : BST_UNCHECKED, 0);
  HWND meter = GetDlgItem(dialog, ID_METER);
  if (meter) ShowWindow(meter, SW_HIDE);
  run_in_progress = false;

  const char* name = FileNamePart(executable_path);
  // For example, a 30-character name is longer than 24, so message 51 is formatted into message 22
  // instead of the name.
  const char* intro_name = TextLength(name) > INTRO_NAME_LIMIT ? MessageText(51) : name;
  FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(22), intro_name);
  SetDlgItemTextA(dialog, ID_INTRO, message_buffer);

  // caption points at message_buffer, which is refilled with "title - name" below. The intro text
  // has already been copied into its control, so reusing the buffer is harmless, but that order
  // has to stay.
  const char* caption = message_buffer;
  FormatText(message_buffer, MESSAGE_BUFFER_SIZE, "%s - %s", PRODUCT_TITLE, name);
  if (build_parameters.flags & BF_SETUP_CAPTION)
    caption = custom_caption && custom_caption[0] ? custom_caption : MessageText(8);
  SetWindowTextA(dialog, caption);

  // One less than the buffer size, so the text the user types always fits with its terminating
  // zero.
  SendDlgItemMessageA(dialog, ID_FOLDER, EM_LIMITTEXT, DESTINATION_FOLDER_SIZE - 1, 0);
  // An empty folder gets the default. "." becomes the current directory, but stays "." when that
  // call fails or the path would not fit.
  if (destination_folder[0] == 0) {
    FindDefaultFolder(destination_folder);
  } else if (destination_folder[0] == '.' && destination_folder[1] == 0) {
    char current[DESTINATION_FOLDER_SIZE];
    DWORD length = GetCurrentDirectoryA(DESTINATION_FOLDER_SIZE, current);
    if (length > 0 && length < DESTINATION_FOLDER_SIZE)
      CopyText(destination_folder, current, DESTINATION_FOLDER_SIZE);
  }
  SetDlgItemTextA(dialog, ID_FOLDER, destination_folder);

  main_dialog = dialog;
  HWND hidden = GetDlgItem(dialog, ID_HIDDEN_CHECKBOX);
  if (hidden) ShowWindow(hidden, SW_HIDE);
  SetDlgItemTextA(dialog, ID_STATUS, "");
  // The posted IDOK is handled only after WM_INITDIALOG returns, so an unattended run starts from
  // inside the dialog's own loop.
  if (unattended) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
  SetForegroundWindow(dialog);
  SetActiveWindow(dialog);
}

static void PassOnFont(HWND dialog) {
  if (!double_byte_font) return;
  static const int ids[] = {ID_INTRO, ID_STATUS};
  for (int id : ids) {
    HWND control = GetDlgItem(dialog, id);
    if (control) SendMessageA(control, WM_SETFONT, (WPARAM)double_byte_font, TRUE);
  }
}

// A small archive shows the meter only if the run outlasts the timer; a
// large or spanned one shows it from the start.
static void PrepareMeter(HWND dialog) {
  meter_visible = false;
  HWND meter = GetDlgItem(dialog, ID_METER);
  meter_window = meter;
  if (!meter) return;
  SendMessageA(meter, METER_SETPOS, 0, 0);
  SendMessageA(meter, METER_SETRANGE, 100, 0);
  progress_timer = 0;
  // Only a small, unspanned archive waits for the timer. If SetTimer fails it returns 0, and the
  // meter is shown at once, as it would be for a large archive.
  if (build_parameters.end_record_offset < SMALL_ARCHIVE_LIMIT && !(build_parameters.flags & BF_SPANNED))
    progress_timer = SetTimer(dialog, PROGRESS_TIMER_ID, PROGRESS_TIMER_MS, nullptr);
  if (!progress_timer) {
    ShowStatusLine(dialog, false);
    ShowWindow(meter, SW_SHOW);
    meter_visible = true;
  }
}

static void RepaintNow(HWND dialog) {
  InvalidateRect(dialog, nullptr, FALSE);
  UpdateWindow(dialog);
}

static void EnableUnzip(HWND dialog) { EnableWindow(GetDlgItem(dialog, IDOK), TRUE); }

static void RefuseFolder(HWND dialog, const char* text) {
  MessageBoxA(dialog, text, PRODUCT_TITLE, MB_OK | MB_ICONERROR);
  EnableUnzip(dialog);
}

static void Unzip(HWND dialog) {
  // From here on Enter means Close.
  SendMessageA(dialog, DM_SETDEFID, IDCANCEL, 0);
  SendDlgItemMessageA(dialog, IDOK, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  SendDlgItemMessageA(dialog, IDCANCEL, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  // Every return from Unzip below enables the button again, either through RefuseFolder or
  // EnableUnzip, or at the end.
  EnableWindow(GetDlgItem(dialog, IDOK), FALSE);

  // The checkbox and the folder field are read back into the globals that the run and the
  // overwrite question use.
  overwrite_without_prompting =
      SendDlgItemMessageA(dialog, ID_OVERWRITE, BM_GETCHECK, 0, 0) == BST_CHECKED;
  GetDlgItemTextA(dialog, ID_FOLDER, destination_folder, DESTINATION_FOLDER_SIZE);
  if (destination_folder[0] == 0) {
    RefuseFolder(dialog, MessageText(17));
    return;
  }
  if (HasUnsupportedCharacters(destination_folder)) {
    RefuseFolder(dialog, unsupported_folder_text);
    return;
  }
  SetDlgItemTextA(dialog, ID_STATUS, "");
  // A declined or cancelled password leaves the dialog as it was, with no run.
  if (!AskPassword(dialog)) {
    EnableUnzip(dialog);
    return;
  }
  PrepareMeter(dialog);
  bytes_written = 0;
  last_meter_update = 0;
  StartLooks();
  unzipped_file_count = 0;

  // The result is 0 for a finished walk, or the code the abort point was jumped to with.
  int code = RunUnzip();

  if (progress_timer) {
    KillTimer(dialog, PROGRESS_TIMER_ID);
    progress_timer = 0;
  }
  // The meter is filled to 100 and painted before it is hidden, so a visible meter ends full.
  SendDlgItemMessageA(dialog, ID_METER, METER_SETPOS, 100, 0);
  RepaintNow(dialog);
  if (meter_visible) {
    ShowWindow(GetDlgItem(dialog, ID_METER), SW_HIDE);
    ShowStatusLine(dialog, true);
    meter_visible = false;
  }
  RepaintNow(dialog);
  SetDlgItemTextA(dialog, ID_STATUS, "");
  // Any nonzero code ends the dialog, and that code becomes the dialog's result.
  if (code != 0) {
    SetDlgItemTextA(dialog, ID_STATUS, MessageText(13));
    EndDialog(dialog, code);
  } else {
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(21), unzipped_file_count);
    SetDlgItemTextA(dialog, ID_STATUS, message_buffer);
    // Unattended runs post Close rather than showing the count in a box that nobody would answer.
    if (unattended)
      PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
    else
      MessageBoxA(main_dialog, message_buffer, PRODUCT_TITLE, MB_OK);
  }
  EnableUnzip(dialog);
}

static void OnCommand(HWND dialog, WPARAM command) {
  switch (command) {
    case IDOK:
      Unzip(dialog);
      break;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      break;
    case ID_HELP:
      ShowHelp();
      break;
    case ID_ABOUT:
      MessageBoxA(dialog, MessageText(43), PRODUCT_TITLE, MB_OK);
      break;
    case ID_RUN_ARCHIVER:
      // The dialog closes only when LaunchArchiver reports success; otherwise it stays open.
      if (LaunchArchiver()) EndDialog(dialog, ID_RUN_ARCHIVER);
      break;
    case ID_BROWSE:
      BrowseForFolder(dialog);
      break;
  }
}

static void OnProgressTimer(HWND dialog) {
  // The timer is one-shot: it is killed on its first tick, whatever is decided next.
  KillTimer(dialog, PROGRESS_TIMER_ID);
  progress_timer = 0;
  HWND meter = GetDlgItem(dialog, ID_METER);
  // The meter appears only if the run is still going and less than a third has been written. With
  // total_size 900000, 200000 bytes written shows it, while 400000 keeps the status line.
  if (meter && run_in_progress && bytes_written < build_parameters.total_size / 3) {
    ShowStatusLine(dialog, false);
    meter_visible = true;
    ShowWindow(meter, SW_SHOW);
    InvalidateRect(meter, nullptr, FALSE);
  }
}

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      InitialiseDialog(dialog);
      return TRUE;
    case WM_SETFONT:
      PassOnFont(dialog);
      return FALSE;
    case WM_COMMAND:
      // Only notification code 0: clicks, Enter and Esc, posted commands.
      OnCommand(dialog, wparam);
      return TRUE;
    case WM_TIMER:
      // While a box or another popup of ours is up, the timer waits.
      if (wparam != PROGRESS_TIMER_ID || GetLastActivePopup(dialog) != dialog) return FALSE;
      OnProgressTimer(dialog);
      return TRUE;
  }
  return FALSE;
}

int RunUnzip() {
  run_in_progress = true;
  // Returns 0 when armed. Any later jump to run_abort_point comes back here with a nonzero code
  // and takes the else branch.
  int code = ARM_ABORT_POINT(run_abort_point);
  SetCursor(wait_cursor);
  if (code == 0) {
    PositionArchive();
    WalkArchive();
  } else {
    // A jump can leave an output file open mid-write; it is closed and zeroed so later code does
    // not use it.
    if (output_file) {
      _lclose(output_file);
      output_file = 0;
    }
    // Code 1 is Cancel at the overwrite question. A confirmed abort, Abort
    // or Cancel at a disk prompt and a fatal error have noted their status
    // already; any other jump counts as failed.
    if (code == 1)
      NoteExitStatus(EXIT_DECLINED);
    else if (exit_status == EXIT_SUCCEEDED)
      NoteExitStatus(EXIT_FAILED);
  }
  // Both paths restore the cursor, clear run_in_progress and disarm the abort point, so no jump
  // can land here after the run.
  SetCursor(arrow_cursor);
  run_in_progress = false;
  DisarmAbortPoint(run_abort_point);
  return code;
}

// Mouse-button presses in client and non-client areas, key presses and list-box key messages.
// During a run these are never dispatched.
static bool IsInput(const MSG& msg) {
  switch (msg.message) {
    case WM_VKEYTOITEM:
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      return true;
  }
  return false;
}

bool CheckForAbort() {
  // Called for every output buffer, and the queue is nearly always empty:
  // asking what it holds costs far less than a peek that finds nothing.
  if (!HIWORD(GetQueueStatus(QS_ALLINPUT))) return false;
  MSG msg;
  // Drains the queue. Mouse moves only renew the wait cursor, and messages that are not input are
  // dispatched so painting and timers go on.
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    switch (msg.message) {
      case WM_SETCURSOR:
      case WM_NCMOUSEMOVE:
      case WM_MOUSEMOVE:
        SetCursor(wait_cursor);
        continue;
      case WM_CHAR:
        // Only a character whose key is going up counts as input.
        if (!((DWORD)msg.lParam & 0x80000000u)) continue;
        break;
      default:
        if (IsInput(msg)) break;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
        continue;
    }
    // Input for another window, or for a control nested deeper than one level, is removed and
    // dropped.
    if (!main_dialog || (msg.hwnd != main_dialog && GetParent(msg.hwnd) != main_dialog)) continue;
    // No is the default, so Enter at this box lets the run go on. Messages after the one that
    // raised the question stay queued.
    bool abort = MessageBoxA(main_dialog, MessageText(11), PRODUCT_TITLE,
                             MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
    if (abort) NoteExitStatus(EXIT_DECLINED);
    return abort;
  }
  return false;
}

void ShowHelp() {
  // Message 38 gets the executable's file name without its folder.
  FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(38), FileNamePart(executable_path));
  MessageBoxA(main_dialog, message_buffer, PRODUCT_TITLE, MB_OK);
}
