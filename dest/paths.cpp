// The destination folder: its default, the folders of a member's path, the
// overwrite question, and the small path routines the other parts share.
#include "dest/paths.h"

#include "archive/state.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

#define WINDOWS_FOLDER_ROOM 250
#define MESSAGE_NOT_A_DRIVE 45
#define MESSAGE_CANNOT_CREATE_FOLDER 32
#define MESSAGE_OVERWRITE 16
#define MESSAGE_TEMP_NAME 49

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// An environment variable that names a usable folder: set, not empty, at
// most 260 characters, and without separator bytes inside a character.
static bool TakeVariable(const char* name, char* candidate) {
  DWORD length = GetEnvironmentVariableA(name, candidate, DESTINATION_FOLDER_SIZE);
  if (length == 0 || length >= DESTINATION_FOLDER_SIZE) return false;
  return !HasUnsupportedCharacters(candidate);
}

// The folder TEMP below the Windows folder, made when missing.
static bool TakeWindowsTemp(char* candidate) {
  UINT length = GetWindowsDirectoryA(candidate, WINDOWS_FOLDER_ROOM);
  if (length == 0 || length >= WINDOWS_FOLDER_ROOM) return false;
  AppendSeparator(candidate, DESTINATION_FOLDER_SIZE);
  const char* temp = MessageText(MESSAGE_TEMP_NAME);
  if (TextLength(candidate) + TextLength(temp) >= DESTINATION_FOLDER_SIZE) return false;
  AppendText(candidate, temp, DESTINATION_FOLDER_SIZE);
  bool is_folder = false;
  if (!PathExists(candidate, &is_folder)) {
    if (!CreateFolder(candidate)) return false;
  } else if (!is_folder) {
    return false;
  }
  return !HasUnsupportedCharacters(candidate);
}

bool FindDefaultFolder(char* folder) {
  char candidate[DESTINATION_FOLDER_SIZE];
  if (!TakeVariable("TMP", candidate) && !TakeVariable("TEMP", candidate) &&
      !TakeWindowsTemp(candidate))
    return false;
  StripTrailingSeparator(candidate);
  CopyText(folder, candidate, DESTINATION_FOLDER_SIZE);
  return true;
}

// In the double-byte code pages a trail byte can look like a separator; the
// path routines work byte by byte and would cut such a name apart.
bool HasUnsupportedCharacters(const char* text) {
  if (!text) return false;
  const char* p = text;
  while (*p) {
    const char* next = CharNextA(p);
    if (next == p) break;
    if (next - p == 2 && (IsSeparator(p[0]) || IsSeparator(p[1]))) return true;
    p = next;
  }
  return false;
}

void AppendSeparator(char* path, size_t capacity) {
  size_t length = TextLength(path);
  if (length > 0 && IsSeparator(path[length - 1])) return;
  if (length + 1 >= capacity) return;
  path[length] = '\\';
  path[length + 1] = 0;
}

void StripTrailingSeparator(char* path) {
  size_t length = TextLength(path);
  if (length > 2 && path[length - 1] == '\\' && path[length - 2] != '\\' &&
      path[length - 2] != ':')
    path[length - 1] = 0;
}

// The first byte is never taken as a separator.
char* FileNamePart(const char* path) {
  size_t length = TextLength(path);
  for (size_t i = length; i > 1; i--)
    if (IsSeparator(path[i - 1])) return const_cast<char*>(path + i);
  return const_cast<char*>(path);
}

// No file or folder can carry '*' or '?' in its name: such a path names
// nothing. The attributes are asked for, not searched for: a directory
// search opens the folder and reads it, for every member under Wine.
bool PathExists(const char* path, bool* is_folder) {
  if (is_folder) *is_folder = false;
  for (const char* p = path; *p; p++)
    if (*p == '*' || *p == '?') return false;
  DWORD attributes;
  if (utf8_name) {
    WidenText(CP_UTF8, path);
    attributes = GetFileAttributesW(wide_path);
  } else {
    attributes = GetFileAttributesA(path);
  }
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (is_folder) *is_folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return true;
}

// A UTF-8 path never goes through the ANSI code page: its best-fit mapping
// would turn look-alikes such as the fullwidth solidus into separators.
bool CreateFolder(const char* path) {
  if (!utf8_name) return CreateDirectoryA(path, nullptr) != 0;
  WidenText(CP_UTF8, path);
  return CreateDirectoryW(wide_path, nullptr) != 0;
}

WCHAR wide_path[WORK_PATH_SIZE];

bool WidenText(UINT code_page, const char* text) {
  if (MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, text, -1, wide_path, WORK_PATH_SIZE))
    return true;
  wide_path[0] = 0;
  return false;
}

// Should a conversion fail, the bytes as they are: a UTF-8 path then names
// nothing that can be made, and a display shows the stored bytes.
static char* ConvertText(UINT from, UINT to, DWORD flags, const char* text, char* out, int room) {
  if (!utf8_name || !WidenText(from, text) ||
      !WideCharToMultiByte(to, flags, wide_path, -1, out, room, nullptr, nullptr))
    CopyText(out, text, (size_t)room);
  return out;
}

void CopyDestination(char* path) {
  ConvertText(CP_ACP, CP_UTF8, 0, destination_folder, path, WORK_PATH_SIZE);
}

char* SetOutputName(const char* path) { return DisplayPath(path, output_name, MEMBER_PATH_SIZE); }

char* DisplayPath(const char* path, char* out, int room) {
  return ConvertText(CP_UTF8, CP_ACP, WC_NO_BEST_FIT_CHARS, path, out, room);
}

bool IsDriveValid(const char* path) {
  char root[4] = {path[0], ':', '\\', 0};
  return GetDriveTypeA(root) > DRIVE_NO_ROOT_DIR;
}

static bool IsFolderMember() {
  size_t length = TextLength(member_path);
  return length > 0 && IsSeparator(member_path[length - 1]);
}

// The folder of the last member, made or found, with a separator after it:
// members of one folder come one after another, and every look-up is a
// directory search. Forgotten at the start of each walk.
static char known_folder[WORK_PATH_SIZE];
static size_t known_length;

void ForgetKnownFolder() { known_length = 0; }

// True when the first `length` bytes of `path` name known_folder or one of
// the folders above it.
static bool IsKnownFolder(const char* path, size_t length) {
  return length < known_length && known_folder[length] == '\\' &&
         CompareMemoryBytes(path, known_folder, length) == 0;
}

bool CreatePathFolders() {
  char work[WORK_PATH_SIZE];
  if (IsFolderMember()) {
    CopyDestination(work);
    size_t length = TextLength(work);
    if (length > 0 && !IsSeparator(work[length - 1])) AppendText(work, "\\", sizeof work);
    AppendText(work, member_path, sizeof work);
  } else {
    CopyText(work, member_path, sizeof work);
  }

  // The drive of the known folder was valid when it was made or found: the
  // look-up opens the drive's root and asks the mount manager, every member.
  if (work[0] && work[1] == ':' && !IsKnownFolder(work, 2) && !IsDriveValid(work)) {
    work[1] = 0;
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(MESSAGE_NOT_A_DRIVE), work);
    FatalError(message_buffer);
  }

  // A network path: the server and the share are never tested or created.
  char* start = work;
  if (work[0] == '\\' && work[1] == '\\') {
    start = work + 2;
    while (*start && !IsSeparator(*start)) start++;
    if (*start) start++;
    while (*start && !IsSeparator(*start)) start++;
  }
  if (IsSeparator(*start)) start++;

  char* end = FileNamePart(work);
  for (char* p = start; p < end; p++) {
    if (!IsSeparator(*p)) continue;
    *p = 0;
    bool bare_drive = p - work == 2 && work[1] == ':';
    if (!IsKnownFolder(work, (size_t)(p - work)) && !PathExists(work, nullptr) && !bare_drive &&
        !CreateFolder(work)) {
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(MESSAGE_CANNOT_CREATE_FOLDER),
                 DisplayPath(work, work, sizeof work));
      FatalError(message_buffer);
    }
    *p = '\\';
  }
  known_length = (size_t)(end - work);
  CopyMemoryBytes(known_folder, work, known_length);
  return true;
}

bool ConfirmOverwrite() {
  if (overwrite_without_prompting) return true;
  if (!PathExists(member_path, nullptr)) return true;
  UpdateMeter();
  FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(MESSAGE_OVERWRITE),
             SetOutputName(member_path));
  int answer = MessageBoxA(main_dialog, message_buffer, PRODUCT_TITLE, MB_YESNOCANCEL);
  if (answer == IDYES) return true;
  if (answer == IDNO) return false;
  // Cancel, or a box that could not be shown: nothing is overwritten.
  JumpToAbortPoint(1);
}
