// Spanned sets: the self-extractor and its archive cut into volumes, one
// folder per disk.
#pragma once
#include "tools/sfx_build/builder.h"

// Writes OUTPUT's name with ".disks" for its extension: disk1/, disk2/, ...,
// each with its volume file and a .windows-label; prints the labels, and
// the summary unless `quiet`. The archive is read (or zipped) and tested as
// for a single file first, into a scratch file beside OUTPUT, with progress
// on a terminal; the volumes are written from it as they fill.
void BuildSpannedSet(const Bytes& stub, const std::string& input, bool folder,
                     const BuildSettings& settings, const ImageOptions& options, uint64_t limit,
                     bool zip_volumes, bool quiet, const std::string& output);
