// Placeholders for operations whose owners have not landed yet. Each section
// is deleted when the real operation arrives in its own file.
#include "archive/spanned.h"
#include "dest/launch.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

// ---- spanned archives ----
void RequestDisk(uint16_t, bool) { HeaderCorrupt(); }
// ---- end spanned archives ----

// ---- archiver launch ----
bool LaunchArchiver() {
  MessageBoxA(main_dialog, MessageText(27), PRODUCT_TITLE, MB_OK);
  return false;
}
// ---- end archiver launch ----
