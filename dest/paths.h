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
