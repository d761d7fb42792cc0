// Extraction of one member.
#pragma once
#include "platform/platform.h"

// The buffer size FormatMemberStatus writes into, as ShowMemberStatus allocates.
#define STATUS_TEXT_SIZE 292

void ExtractMember();
void CreateOutputFile();
void RestoreFileTime();
void FormatMemberStatus(char* buffer);
void ShowMemberStatus();
