// Archives spanned over several disks: the disk prompts and the volume files.
#include "archive/spanned.h"

#include "archive/state.h"
#include "archive/walk.h"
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
  // The user gave up the set: the member cut by the disk change is not left
  // behind half-written.
  if (output_file) {
    _lclose(output_file);
    output_file = 0;
    DeleteFileA(output_name);
  }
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
  // One prompt for both cases: message 4 (Abort, Retry, Ignore) while the
  // drive has no valid label, message 1 or 2 (OK, Cancel) for another disk
  // of the set; Retry and OK look at the drive again.
  int n;
  while ((n = ReadDiskNumber(drive)) != disk) {
    UINT type = MB_ABORTRETRYIGNORE | MB_ICONQUESTION;
    int number = 4;
    if (n != -1) {
      type = MB_OKCANCEL;
      number = disk ? 1 : 2;
    }
    if (number == 2)
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(2), drive);
    else
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(number), disk, drive);
    int answer = MessageBoxA(main_dialog, message_buffer, PRODUCT_TITLE, type);
    if (answer == IDABORT || answer == IDCANCEL) AbortRun();
    // Ignore takes the disk in the drive as the one asked for.
    if (answer == IDIGNORE) break;
  }
  current_disk = disk;
  char path[VOLUME_PATH_SIZE];
  VolumePath(path, use_exe);
  HFILE file = _lopen(path, OF_READ | OF_SHARE_DENY_WRITE);
  if (file == HFILE_ERROR) HeaderCorrupt();
  archive_file = file;
}

void NextDisk(int code) {
  // A read that came up short has ended the volume only when nothing follows
  // it: the 22 bytes before the position and one more are read back, and a
  // 23rd byte means a bad read in mid-volume, not the next disk. Only the
  // last volume of a set ends with the end record, and that record names its
  // own disk (counted from 0): a volume that runs out there leaves the
  // archive short, and no further disk exists to be asked for. A volume of
  // fewer than 22 bytes has no room to go back: nothing may follow there.
  uint32_t record[6], signature;
  __builtin_memcpy(&signature, end_record_signature, 4);
  LONG at = _llseek(archive_file, -(4 + END_RECORD_SIZE), FILE_CURRENT);
  UINT n = _lread(archive_file, record, 5 + END_RECORD_SIZE);
  if (at == HFILE_ERROR ? n != 0
                        : n != 4 + END_RECORD_SIZE ||
                              (record[0] == signature && (uint16_t)(record[1] + 1) == current_disk))
    ReportReadError(code);
  RequestDisk((uint16_t)(current_disk + 1), volumes_are_exe);
}
