// The command line: "-info", AUTO and NOAUTO.
#pragma once
#include "platform/platform.h"

bool HasInfoSwitch(const char* arguments);
void ParseCommandLine(char* arguments);
