// Placeholders for operations whose owners have not landed yet. Each section
// is deleted when the real operation arrives in its own file.
#include "archive/extract.h"
#include "archive/spanned.h"
#include "archive/state.h"
#include "archive/walk.h"
#include "dest/launch.h"
#include "dest/paths.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

// Weak on the host, where a test may stand in for one of them; the stub's
// linker does not take weak definitions from its object archive.
#ifdef _WIN32
#define PLACEHOLDER
#else
#define PLACEHOLDER __attribute__((weak))
#endif

// ---- record walk ----
void BuildSignatures() {}
// Weak, so that a test may stand in for the walk.
PLACEHOLDER void WalkArchive() {}
// ---- end record walk ----

// ---- spanned archives ----
void RequestDisk(uint16_t, bool) { HeaderCorrupt(); }
// ---- end spanned archives ----

// The placeholders below were added for the main dialog and the meter.

// ---- destination folder ----
PLACEHOLDER bool FindDefaultFolder(char*) { return false; }
PLACEHOLDER bool HasUnsupportedCharacters(const char*) { return false; }
PLACEHOLDER char* FileNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path + (*path ? 1 : 0); *p; p++)
    if (*p == '\\' || *p == '/') part = p + 1;
  return const_cast<char*>(part);
}
// ---- end destination folder ----

// ---- member extraction ----
PLACEHOLDER void FormatMemberStatus(char* buffer) {
  FormatText(buffer, STATUS_TEXT_SIZE, MessageText(34), FileNamePart(output_name));
}
// ---- end member extraction ----

// ---- archiver launch ----
PLACEHOLDER bool LaunchArchiver() {
  MessageBoxA(main_dialog, MessageText(27), PRODUCT_TITLE, MB_OK);
  return false;
}
// ---- end archiver launch ----
