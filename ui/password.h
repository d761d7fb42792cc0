// The password dialog and the folder browser.
#pragma once
#include "platform/platform.h"

#define ID_PASSWORD_PROMPT 401
#define ID_PASSWORD 402
#define PASSWORD_LIMIT 255

// A modal dialog from the template at `source` (MAIN_TEMPLATE_COPY_SIZE
// bytes), or from the password template when `source` is null; 0 when the
// template block cannot be locked.
INT_PTR RunTemplateDialog(const void* source, HWND owner, DLGPROC procedure);
// The main dialog's block while it runs: an error that ends the run from
// inside the dialog jumps past its release, so shutdown releases it.
extern HGLOBAL main_dialog_block;
bool AskPassword(HWND owner);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void BrowseForFolder(HWND dialog);
// Wipes and releases the stored password (at shutdown, and before a new one).
void ReleasePassword();
