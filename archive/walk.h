// The record walk over the appended ZIP archive.
#pragma once
#include "archive/state.h"
#include "platform/platform.h"

#define MEMBER_NAME_LIMIT 200
#define CENTRAL_HEADER_SIZE 42
#define END_RECORD_SIZE 18
#define DATA_DESCRIPTOR_SIZE 16

// The record signatures, completed by BuildSignatures; each has room for the
// stored tail's NUL in its fifth byte.
extern uint8_t local_header_signature[5];
extern uint8_t spanning_marker_signature[5];
extern uint8_t central_header_signature[5];
extern uint8_t end_record_signature[5];
extern uint8_t single_volume_signature[5];

void BuildSignatures();
// Puts archive_file at the first record of the run (disk 1 of a spanned set).
void PositionArchive();
void WalkArchive();
void ProcessLocalHeader();
void SkipCentralHeader();
void SkipEndRecord();
// `buffer` has room for length + 1 bytes.
void ReadCountedString(uint16_t length, char* buffer);
bool FixMemberPath();
// True when a stored name may not be joined to the destination: after one
// leading separator is dropped it still starts with a separator; it holds a
// colon (a drive or a stream), a ".." element or an element that names a
// device (CON, NUL, COM1...). A UTF-8 name (`utf8`) is checked as UTF-16 and
// is unsafe when its bytes are not valid UTF-8.
bool IsUnsafeMemberName(const char* name, bool utf8 = false);
