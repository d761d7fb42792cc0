// Archives spanned over several disks: the disk prompts and the volume files.
#include "archive/spanned.h"

#include "archive/state.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

#define VOLUME_PATH_SIZE 264

int ReadDiskNumber(const char* drive) {
  // The query wants the root with its backslash; the prompts show two characters.
  char root[4] = {drive[0], ':', '\\', 0};
  char label[32];
  if (!GetVolumeInformationA(root, label, sizeof label, nullptr, nullptr, nullptr, nullptr, 0) ||
      CompareMemoryBytes(label, "PKBACK#", 7) != 0)
    return -1;
  // The separator, then the first digit after it: a label without either
  // is not valid.
  const char* p = label + 7;
  while (*p != ' ' && *p != '.')
    if (!*p++) return -1;
  while ((unsigned)(*p - '0') > 9)
    if (!*p++) return -1;
  uint16_t number = 0;
  while ((unsigned)(*p - '0') <= 9) number = (uint16_t)(number * 10 + (*p++ - '0'));
  return number;
}

bool AskOkCancel(const char* text) {
  return MessageBoxA(main_dialog, text, PRODUCT_TITLE, MB_OKCANCEL) == IDOK;
}

void AbortRun() {
  NoteExitStatus(EXIT_DECLINED);
  JumpToAbortPoint(2);
}

void VolumePath(char* path, bool use_exe) {
  // The extension starts at the last '.' of the file name; a name without
  // one gets it added.
  char* end = path + CopyText(path, executable_path, VOLUME_PATH_SIZE);
  char* dot = end;
  for (char* p = path; *p; p++) {
    if (*p == '.') dot = p;
    if (*p == '\\') dot = end;
  }
  CopyText(dot, use_exe ? ".EXE" : ".ZIP", (size_t)(path + VOLUME_PATH_SIZE - dot));
}

void RequestDisk(uint16_t disk, bool use_exe) {
  if (archive_file) {
    _lclose(archive_file);
    archive_file = 0;
  }
  char drive[3] = {executable_path[0], ':', 0};
  int n;
  while ((n = ReadDiskNumber(drive)) != disk) {
    if (n == -1) {
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(4), disk);
      int answer = MessageBoxA(main_dialog, message_buffer, PRODUCT_TITLE,
                               MB_ABORTRETRYIGNORE | MB_ICONQUESTION);
      if (answer == IDABORT) AbortRun();
      // Ignore takes the disk in the drive as the one asked for.
      if (answer == IDIGNORE) break;
      continue;
    }
    if (disk == 0)
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(2), drive);
    else
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(1), disk, drive);
    if (!AskOkCancel(message_buffer)) AbortRun();
  }
  current_disk = disk;
  char path[VOLUME_PATH_SIZE];
  VolumePath(path, use_exe);
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) HeaderCorrupt();
  archive_file = file;
}
