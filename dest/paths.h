// The destination folder and the path routines.
#pragma once
#include "platform/platform.h"

#define WORK_PATH_SIZE 520

bool FindDefaultFolder(char* folder);
bool HasUnsupportedCharacters(const char* text);
void AppendSeparator(char* path);
void StripTrailingSeparator(char* path);
char* FileNamePart(const char* path);
bool PathExists(const char* path, bool* is_folder);
bool CreateFolder(const char* path);
bool IsDriveValid(const char* path);
bool CreatePathFolders();
bool ConfirmOverwrite();
