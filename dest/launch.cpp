// Hand-over to the archiver application registered for our archives.
#include "dest/launch.h"

#include "archive/state.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

#define COMMAND_VALUE_SIZE 261
#define COMMAND_LINE_SIZE (COMMAND_VALUE_SIZE + EXECUTABLE_PATH_SIZE + 4)

bool LaunchArchiver() {
  const char* text = MessageText(27);
  char value[COMMAND_VALUE_SIZE];
  LONG size = COMMAND_VALUE_SIZE;
  // Shift held: the user asks for the notice instead of the archiver.
  if (GetKeyState(VK_SHIFT) >= 0 &&
      RegQueryValueA(HKEY_CLASSES_ROOT, "arkivo\\shell\\open\\command", value, &size) ==
          ERROR_SUCCESS) {
    value[COMMAND_VALUE_SIZE - 1] = 0;
    // The program part: a quoted path up to its closing quote (it may hold
    // blanks), otherwise up to the first blank; its arguments are dropped.
    char* p = value;
    char end = ' ';
    if (*p == '"') end = *p++;
    while (*p && *p != end) p++;
    if (*p == '"') p++;
    *p = 0;
    char line[COMMAND_LINE_SIZE];
    int length = FormatText(line, sizeof line, "%s \"%s\"", value, executable_path);
    // A set of .ZIP volumes is opened through its .zip file.
    if (spanned && !volumes_are_exe) CopyText(line + length - 4, "zip\"", 5);
    // Results up to 31 are WinExec's errors: nothing started.
    if (WinExec(line, SW_SHOWNORMAL) > 31) return true;
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, "Arkivo could not be started:\n%s", line);
    text = message_buffer;
  }
  MessageBoxA(main_dialog, text, PRODUCT_TITLE, MB_OK);
  return false;
}
