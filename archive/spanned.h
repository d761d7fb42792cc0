// Archives spanned over several disks.
#pragma once
#include "platform/platform.h"

// Makes the user put `disk` (0: the last disk) into the drive of the
// executable and opens its volume file as archive_file.
void RequestDisk(uint16_t disk, bool use_exe);
// The volume file of the current disk has run out: opens the next disk's,
// or reports read error `code` when the current disk is the set's last.
void NextDisk(int code);
// The disk number from the volume label of `drive` ("A:"), or -1.
int ReadDiskNumber(const char* drive);
bool AskOkCancel(const char* text);
// Ends the run (or start-up) as the user's choice, without a message.
[[noreturn]] void AbortRun();
// The executable's path with its extension replaced by ".EXE" or ".ZIP";
// `path` has room for 264 bytes.
void VolumePath(char* path, bool use_exe);
