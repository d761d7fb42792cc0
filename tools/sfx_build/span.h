// Spanned sets: the self-extractor and its archive cut into volumes, one
// folder per disk.
#pragma once
#include "tools/sfx_build/builder.h"

// Writes OUTPUT's name with ".disks" for its extension: disk1/, disk2/, ...,
// each with its volume file and a .windows-label; prints the labels.
// The archive is read (or zipped) and tested as for a single file first.
void BuildSpannedSet(const Bytes& stub, const std::string& input, bool folder,
                     const BuildSettings& settings, const ImageOptions& options, uint64_t limit,
                     bool zip_volumes, const std::string& output);
