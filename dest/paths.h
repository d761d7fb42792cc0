// The destination folder and the path routines.
#pragma once
#include "platform/platform.h"

#define WORK_PATH_SIZE 520

// `folder` has room for DESTINATION_FOLDER_SIZE bytes (startup/image.h).
bool FindDefaultFolder(char* folder);
bool HasUnsupportedCharacters(const char* text);
// `capacity` is the room of `path`, NUL included; a separator that would not
// fit is not appended.
void AppendSeparator(char* path, size_t capacity);
void StripTrailingSeparator(char* path);
char* FileNamePart(const char* path);
bool PathExists(const char* path, bool* is_folder);
bool CreateFolder(const char* path);
bool IsDriveValid(const char* path);
bool CreatePathFolders();
// Makes the next CreatePathFolders look every folder up again (a new walk).
void ForgetKnownFolder();
bool ConfirmOverwrite();
// The destination folder in the form of the current member's path: as it is,
// or in UTF-8 for a UTF-8 name. `path` has room for WORK_PATH_SIZE bytes.
void CopyDestination(char* path);
// The UTF-16 form of a text in `code_page` (CP_UTF8 for a UTF-8 path), made
// by WidenText in wide_path; false (and wide_path empty) when the text is not
// valid in that code page (overlong UTF-8 included) or does not fit.
extern WCHAR wide_path[WORK_PATH_SIZE];
bool WidenText(UINT code_page, const char* text);
// Sets output_name to the path as messages show it and returns it: a UTF-8
// path in the ANSI code page, '?' for what that cannot show.
char* SetOutputName(const char* path);
// The same into `out` (room bytes; may be `path` itself).
char* DisplayPath(const char* path, char* out, int room);
