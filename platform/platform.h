// The one include of the core for everything the platform gives: the Windows
// API on win32, our headless stand-in on the host. Same names on both.
#pragma once
#include <stdint.h>
#include <stddef.h>
#ifdef _WIN32
#include <windows.h>
#else
#include "platform/host/win.h"
#endif
#include "platform/abort_point.h"
#include "platform/runtime.h"
