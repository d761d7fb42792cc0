// The password dialog and the folder browser.
#include "ui/password.h"

#ifdef _WIN32
#include <shlobj.h>
#endif

#include "archive/state.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

typedef HRESULT(WINAPI* GetMallocFunction)(IMalloc**);
typedef LPITEMIDLIST(WINAPI* BrowseFunction)(LPBROWSEINFOA);
typedef BOOL(WINAPI* GetPathFunction)(LPCITEMIDLIST, LPSTR);

static const char no_memory_text[] = "no memory for resources";

// The password is a secret: its bytes are wiped before the block goes back.
void ReleasePassword() {
  if (!stored_password) return;
  FillMemoryBytes(stored_password, 0, TextLength(stored_password));
  LocalFree(stored_password);
  stored_password = nullptr;
}

// Both dialogs are made from a movable block, zero-filled beyond the
// template. The password template is inflated straight into it: one block
// instead of a work buffer and its copy.
HGLOBAL main_dialog_block;

INT_PTR RunTemplateDialog(const void* source, HWND owner, DLGPROC procedure) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, MAIN_TEMPLATE_COPY_SIZE);
  if (source) main_dialog_block = block;
  if (!block && !source) FatalError(no_memory_text);
  INT_PTR result = 0;
  void* copy = GlobalLock(block);
  if (copy) {
    if (source)
      CopyMemoryBytes(copy, source, MAIN_TEMPLATE_COPY_SIZE);
    else
      InflatePasswordTemplate(static_cast<uint8_t*>(copy));
    result = DialogBoxIndirectParamA(module_instance, static_cast<LPCDLGTEMPLATEA>(copy), owner,
                                     procedure, 0);
    GlobalUnlock(block);
  }
  GlobalFree(block);
  if (source) main_dialog_block = nullptr;
  return result;
}

bool AskPassword(HWND owner) {
  // -1, no dialog at all: the run goes on with whatever password is stored.
  return !encrypted_flag || RunTemplateDialog(nullptr, owner, PasswordDialogProc) != 0;
}

// True when a password was typed and stored. The text is read straight into
// its block, so no other copy of the secret is left behind.
static bool TakePassword(HWND dialog) {
  UINT length = (UINT)SendDlgItemMessageA(dialog, ID_PASSWORD, WM_GETTEXTLENGTH, 0, 0);
  if (!length) return false;
  if (length > PASSWORD_LIMIT - 1) length = PASSWORD_LIMIT - 1;
  ReleasePassword();
  stored_password = static_cast<char*>(LocalAlloc(LPTR, length + 1));
  return stored_password && GetDlgItemTextA(dialog, ID_PASSWORD, stored_password, (int)length + 1);
}

INT_PTR CALLBACK PasswordDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      PrepareDialog(dialog);
      return TRUE;
    case WM_SETFONT:
      // Only the double-byte font comes when the field exists: the template's
      // font is set before the controls are made, and then this sends nothing.
      SendDlgItemMessageA(dialog, ID_PASSWORD, WM_SETFONT, wparam, TRUE);
      break;
    case WM_COMMAND:
      // OK ends with 1, Cancel with 0.
      if (wparam == IDCANCEL || (wparam == IDOK && TakePassword(dialog)))
        EndDialog(dialog, IDCANCEL - wparam);
      break;
  }
  return FALSE;
}

void BrowseForFolder(HWND dialog) {
  IMalloc* allocator;
  if (FAILED(reinterpret_cast<GetMallocFunction>(reinterpret_cast<void*>(shell_get_malloc))(&allocator)))
    return;
  char display_name[MAX_PATH];
  BROWSEINFOA info;
  FillMemoryBytes(&info, 0, sizeof info);
  info.hwndOwner = dialog;
  info.pszDisplayName = display_name;
  info.lpszTitle = MessageText(48);
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_RETURNFSANCESTORS;
  LPITEMIDLIST item = reinterpret_cast<BrowseFunction>(reinterpret_cast<void*>(shell_browse_for_folder))(&info);
  if (item) {
    if (reinterpret_cast<GetPathFunction>(reinterpret_cast<void*>(shell_get_path_from_id_list))(
            item, destination_folder))
      SetDlgItemTextA(dialog, ID_FOLDER, destination_folder);
    allocator->Free(item);
  }
  allocator->Release();
}
