// A stand-in for the stub's user interface, for testing the driver itself:
// the main dialog with the stub's control ids, an optional start-up prompt,
// the password dialog, an overwrite question and the result box. Words in the
// argument text choose the scenario: "prompt", "password", "exists", "/auto",
// "nofolder" (the folder field starts empty), "stuck" (Close is ignored, so
// only the driver's timeout ends it), "label" (the status names the volume
// label of drive Q:), "boxes" (a box of each button set and icon instead of
// the dialog), "silent" (nothing shown at all, exit code 0).
// Exit code: 10 per Unzip command received, plus 1 when declined or aborted.
#include <string.h>
#include <windows.h>

namespace {

const char kTitle[] = "Arkivo Self-Extractor";
bool want_password, want_exists, want_label, unattended, stuck, no_folder;
int unzip_commands;
int declined;
char password[256];

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) return TRUE;
  if (message == WM_COMMAND && (wparam == IDOK || wparam == IDCANCEL)) {
    if (wparam == IDOK) GetDlgItemTextA(dialog, 402, password, sizeof password);
    EndDialog(dialog, wparam == IDOK);
    return TRUE;
  }
  return FALSE;
}

void Unzip(HWND dialog) {
  unzip_commands++;
  HWND button = GetDlgItem(dialog, IDOK);
  EnableWindow(button, FALSE);
  char folder[261];
  GetDlgItemTextA(dialog, 106, folder, sizeof folder);
  if (!folder[0]) {
    MessageBoxA(dialog, "No folder specified.", kTitle, MB_OK | MB_ICONERROR);
    EnableWindow(button, TRUE);
    return;
  }
  if (want_password &&
      !DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(200), dialog, PasswordProc, 0)) {
    EnableWindow(button, TRUE);
    return;
  }
  char status[600], label[64] = "";
  if (want_label) GetVolumeInformationA("Q:\\", label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0);
  wsprintfA(status, "Unzipping to %s, overwrite %d, password %s%s%s", folder,
            IsDlgButtonChecked(dialog, 102) == BST_CHECKED ? 1 : 0, password,
            want_label ? ", label " : "", label);
  SetDlgItemTextA(dialog, 109, status);
  if (want_exists) {
    int answer = MessageBoxA(dialog, "File a.txt already exists.  Overwrite file?", kTitle,
                             MB_YESNOCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer == IDCANCEL) {
      SetDlgItemTextA(dialog, 109, "Unzip Aborted");
      declined = 1;
      EndDialog(dialog, 0);
      return;
    }
  }
  wsprintfA(status, "%d file(s) unzipped successfully", 1);
  SetDlgItemTextA(dialog, 109, status);
  if (unattended)
    PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  else
    MessageBoxA(dialog, status, kTitle, MB_OK);
  EnableWindow(button, TRUE);
}

INT_PTR CALLBACK MainProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: {
      char path[MAX_PATH], text[400];
      GetModuleFileNameA(nullptr, path, sizeof path);
      const char* name = strrchr(path, '\\') ? strrchr(path, '\\') + 1 : path;
      wsprintfA(text, "%s - %s", kTitle, name);
      SetWindowTextA(dialog, text);
      wsprintfA(text, "To unzip all files in %s to the specified folder press the Unzip button.",
                name);
      SetDlgItemTextA(dialog, 101, text);
      SetDlgItemTextA(dialog, 106, no_folder ? "" : "C:\\default");
      if (unattended) PostMessageA(dialog, WM_COMMAND, IDOK, 0);
      return TRUE;
    }
    case WM_COMMAND:
      if (wparam == IDOK) Unzip(dialog);
      if (wparam == IDCANCEL && !stuck) EndDialog(dialog, 0);
      return TRUE;
  }
  return FALSE;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR arguments, int) {
  want_password = strstr(arguments, "password") != nullptr;
  want_exists = strstr(arguments, "exists") != nullptr;
  want_label = strstr(arguments, "label") != nullptr;
  unattended = strstr(arguments, "/auto") != nullptr;
  stuck = strstr(arguments, "stuck") != nullptr;
  no_folder = strstr(arguments, "nofolder") != nullptr;
  if (strstr(arguments, "silent")) return 0;
  if (strstr(arguments, "boxes")) {
    static const UINT kinds[] = {MB_OK | MB_ICONWARNING, MB_OKCANCEL | MB_ICONINFORMATION,
                                 MB_YESNO | MB_ICONQUESTION, MB_ABORTRETRYIGNORE | MB_ICONERROR,
                                 MB_YESNOCANCEL | MB_DEFBUTTON3};
    int sum = 0;
    for (UINT kind : kinds) sum = sum * 10 + MessageBoxA(nullptr, "Line one\nline two", kTitle, kind);
    return sum % 256;
  }
  if (strstr(arguments, "prompt") &&
      MessageBoxA(nullptr, "Unzip the fixture?", kTitle, MB_YESNO | MB_TASKMODAL) == IDNO)
    return 1;
  DialogBoxParamA(instance, MAKEINTRESOURCEA(100), nullptr, MainProc, 0);
  return unzip_commands * 10 + declined;
}
