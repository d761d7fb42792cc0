// Archives spanned over several disks.
#pragma once
#include "platform/platform.h"

void RequestDisk(uint16_t disk, bool use_exe);
int ReadDiskNumber(const char* drive);
bool AskOkCancel(const char* text);
[[noreturn]] void AbortRun();
