// Placeholders for operations whose owners have not landed yet. Each section
// is deleted when the real operation arrives in its own file.
#include "archive/spanned.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

// ---- main dialog ----
HWND main_dialog;
bool meter_visible;
INT_PTR CALLBACK MainDialogProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
bool CheckForAbort() { return false; }
// ---- end main dialog ----

// ---- meter ----
ATOM RegisterMeterClass(HINSTANCE) { return 0; }
void UpdateMeter() {}
// ---- end meter ----

// ---- spanned archives ----
void RequestDisk(uint16_t, bool) { HeaderCorrupt(); }
// ---- end spanned archives ----
