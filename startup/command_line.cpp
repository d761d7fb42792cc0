// The command line switches.
#include "startup/command_line.h"

#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"

static bool StartsWith(const char* text, const char* keyword) {
  while (*keyword)
    if (*text++ != *keyword++) return false;
  return true;
}

bool HasInfoSwitch(const char* arguments) {
  for (const char* p = arguments; *p; p++)
    if (StartsWith(p, "-info")) return true;
  return false;
}

void ParseCommandLine(char* arguments) {
  const char* automatic = MessageText(9);
  const char* manual = MessageText(7);
  char* p = arguments;
  while (*p && *p != '-' && *p != '/') p++;
  if (!*p) return;
  char* word = p + 1;
  if (TextLength(word) < 4) return;
  for (char* q = word; *q && *q != ' '; q++) *q = (char)(*q & ~0x20);
  if (StartsWith(word, manual)) {
    unattended = false;
    return;
  }
  if (!StartsWith(word, automatic)) return;
  unattended = true;
  char* folder = word + TextLength(automatic);
  while (*folder == ' ') folder++;
  // A folder glued to the keyword was folded with it: take none.
  if (*folder && folder == word + TextLength(automatic)) return;
  if (!*folder) return;
  bool quoted = *folder == '"';
  if (quoted) folder++;
  // Longer folders are cut to the 260 characters the folder holds.
  CopyText(destination_folder, folder, DESTINATION_FOLDER_SIZE);
  if (quoted)
    for (char* q = destination_folder; *q; q++)
      if (*q == '"') {
        *q = 0;
        break;
      }
}
