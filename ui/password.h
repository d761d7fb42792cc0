// The password dialog and the folder browser.
#pragma once
#include "platform/platform.h"

#define ID_PASSWORD_PROMPT 401
#define ID_PASSWORD 402
#define PASSWORD_LIMIT 255

bool AskPassword(HWND owner);
INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
void BrowseForFolder(HWND dialog);
