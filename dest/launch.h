// Hand-over to the archiver application.
#pragma once
#include "platform/platform.h"

bool LaunchArchiver();
