// The record walk over the appended ZIP archive.
#pragma once
#include "platform/platform.h"

void BuildSignatures();
void WalkArchive();
void ProcessLocalHeader();
void SkipCentralHeader();
void SkipEndRecord();
void ReadCountedString(uint16_t length, char* buffer);
bool FixMemberPath();
// True when a stored name may not be joined to the destination: after one
// leading separator is dropped it still starts with a separator, has a drive
// prefix, or holds a ".." element.
bool IsUnsafeMemberName(const char* name);
