// The password dialog and the folder browser.
#include "ui/password.h"

#include "archive/state.h"

bool AskPassword(HWND) {
  if (!encrypted_flag) return true;
  // The password dialog comes with its own step; until then an encrypted
  // archive goes on with whatever password is stored.
  return true;
}

void BrowseForFolder(HWND) {
  // The folder browser comes with the password dialog's step.
}
