// The record walk: the appended archive read front to back, record by record,
// from the first local header to the end record.
#include "archive/walk.h"

#include "archive/decrypt.h"
#include "archive/extract.h"
#include "archive/spanned.h"
#include "archive/state.h"
#include "dest/paths.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"

#define MESSAGE_NO_PASSWORD 5
#define MESSAGE_WRONG_PASSWORD 6
#define MESSAGE_CANNOT_CREATE_FILE 28
#define MESSAGE_INVALID_HEADER 31
#define MESSAGE_SEEK_FAILED 37
#define MESSAGE_NAME_TOO_LONG 50

static const char unsafe_name_text[] = "Unsafe file name in Zip file: %s";

// Only the last three bytes of each signature lie in the image, so that no
// ZIP reader mistakes the stub's own bytes for a record. External and
// writable, so the compiler cannot fold a tail and its 'P' into one constant.
extern uint8_t signature_tails[5][4];
uint8_t signature_tails[5][4] = {
    {0x4B, 0x03, 0x04, 0}, {0x4B, 0x07, 0x08, 0}, {0x4B, 0x01, 0x02, 0},
    {0x4B, 0x05, 0x06, 0}, {0x4B, 0x30, 0x30, 0}};

uint8_t local_header_signature[5];
uint8_t spanning_marker_signature[5];
uint8_t central_header_signature[5];
uint8_t end_record_signature[5];
uint8_t single_volume_signature[5];

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

static uint16_t WordAt(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }

static bool SignatureIs(const uint8_t* read, const uint8_t* signature) {
  return CompareMemoryBytes(read, signature, 4) == 0;
}

// A forward move by an unsigned size: a size above 2 GB must not turn into a
// backward seek and lead the walk round in a circle.
static void SkipForward(uint32_t distance) {
  while (distance > 0x7FFFFFFFu) {
    _llseek(archive_file, 0x7FFFFFFF, FILE_CURRENT);
    distance -= 0x7FFFFFFFu;
  }
  if (distance) _llseek(archive_file, (LONG)distance, FILE_CURRENT);
}

static void CompleteSignature(uint8_t* signature, const uint8_t* tail) {
  signature[0] = 'P';
  CopyMemoryBytes(signature + 1, tail, 4);
}

void BuildSignatures() {
  CompleteSignature(local_header_signature, signature_tails[0]);
  CompleteSignature(spanning_marker_signature, signature_tails[1]);
  CompleteSignature(central_header_signature, signature_tails[2]);
  CompleteSignature(end_record_signature, signature_tails[3]);
  CompleteSignature(single_volume_signature, signature_tails[4]);
}

void PositionArchive() {
  if (spanned) RequestDisk(1, volumes_are_exe);
  // A set of .ZIP volumes starts its archive at offset 0 of disk 1.
  if (spanned && !volumes_are_exe) return;
  uint32_t offset = build_parameters.first_header_offset;
  LONG at = _llseek(archive_file, (LONG)offset, FILE_BEGIN);
  if (at == HFILE_ERROR || (uint32_t)at != offset) FatalError(MessageText(MESSAGE_SEEK_FAILED));
}

// Reads a whole record part; on a spanned set a part cut by the end of a
// volume file is read again from the start of the next disk. The read-error
// code after a disk change is the one below the plain code (9/8, 4/3).
static void ReadRecord(void* buffer, UINT length, int code) {
  for (bool changed = false; _lread(archive_file, buffer, length) != length; changed = true) {
    if (!spanned || changed) ReportReadError(code);
    NextDisk(--code);
  }
}

void WalkArchive() {
  uint8_t signature[4];
  ForgetKnownFolder();
  for (;;) {
    ReadRecord(signature, 4, 9);
    if (SignatureIs(signature, local_header_signature)) {
      ProcessLocalHeader();
      continue;
    }
    if (SignatureIs(signature, central_header_signature)) {
      if (spanned) return;
      SkipCentralHeader();
      continue;
    }
    if (SignatureIs(signature, end_record_signature)) {
      SkipEndRecord();
      return;
    }
    if (SignatureIs(signature, single_volume_signature)) continue;
    // Unrecognised, the spanning marker 50 4B 07 08 included.
    if (!spanned) FatalError(MessageText(MESSAGE_INVALID_HEADER));
  }
}

static bool IsSeparatorUnit(WCHAR c) { return c == '\\' || c == '/'; }

// Names Windows opens as devices, whatever the extension, dots or blanks
// after them: CON PRN AUX NUL, and COM LPT with a digit 1-9.
static const char device_names[] = "CONPRNAUXNULCOMLPT";

static bool IsDeviceName(const WCHAR* element, const WCHAR* end) {
  for (int i = 0; i < 18; i += 3) {
    const WCHAR* p = element;
    int k = 0;
    while (k < 3 && (*p & ~0x20u) == (uint8_t)device_names[i + k]) p++, k++;
    if (k < 3) continue;
    if (i >= 12 && (unsigned)(*p++ - '1') >= 9) return false;
    while (*p == ' ') p++;
    return p == end || *p == '.';
  }
  return false;
}

bool IsUnsafeMemberName(const char* name, bool utf8) {
  // One unit per byte of an ANSI name, UTF-16 of a UTF-8 one. The fullwidth
  // full stop and solidi count as the characters they look like, which a
  // conversion to the ANSI code page would make of them.
  // An ANSI name has at most MEMBER_NAME_LIMIT bytes: the walk refuses longer.
  WCHAR* units = wide_path;
  if (utf8 && !WidenText(CP_UTF8, name)) return true;
  for (size_t i = 0;; i++) {
    unsigned c = utf8 ? units[i] : (uint8_t)name[i];
    if (c == 0xFF0E || c == 0xFF0F || c == 0xFF3C) c -= 0xFEE0;
    if (!(units[i] = (WCHAR)c)) break;
  }

  const WCHAR* p = units;
  if (IsSeparatorUnit(*p)) p++;
  if (IsSeparatorUnit(*p)) return true;
  const WCHAR* element = p;
  for (const WCHAR* q = p;; q++) {
    // A colon anywhere: a drive, or an NTFS stream of the file.
    if (*q == ':') return true;
    if (*q && !IsSeparatorUnit(*q)) continue;
    if (q - element == 2 && element[0] == '.' && element[1] == '.') return true;
    if (IsDeviceName(element, q)) return true;
    if (!*q) return false;
    element = q + 1;
  }
}

void ProcessLocalHeader() {
  ReadRecord(local_header, LOCAL_HEADER_SIZE, 4);
  compressed_remaining = HeaderLong(LH_COMPRESSED);
  uint16_t flags = HeaderWord(LH_FLAGS);
  encrypted_flag = (flags & 1) != 0;
  descriptor_flag = (flags & 8) != 0;
  utf8_name = (flags & LH_FLAG_UTF8) != 0;

  uint16_t name_length = HeaderWord(LH_NAME_LENGTH);
  if (name_length > MEMBER_NAME_LIMIT) FatalError(MessageText(MESSAGE_NAME_TOO_LONG));
  ReadCountedString(name_length, member_path);
  SkipForward(HeaderWord(LH_EXTRA_LENGTH));

  // A name that would lead out of the destination ends the run before any
  // folder or file of it exists.
  SetOutputName(member_path);
  if (IsUnsafeMemberName(member_path, utf8_name)) {
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, unsafe_name_text, output_name);
    FatalError(message_buffer);
  }

  // The name as every path routine sees it: up to a NUL stored inside it.
  size_t length = TextLength(member_path);
  if (length > 0 && IsSeparator(member_path[length - 1])) {
    // A folder entry: its folders are made; it is not counted.
    CreatePathFolders();
    if (HeaderLong(LH_UNCOMPRESSED) == 0 && compressed_remaining > 0)
      SkipForward(compressed_remaining);
  } else {
    FixMemberPath();
    CreatePathFolders();
    if (!ConfirmOverwrite()) {
      SkipForward(compressed_remaining);
    } else {
      if (encrypted_flag && !CheckPassword())
        FatalError(MessageText(stored_password ? MESSAGE_WRONG_PASSWORD : MESSAGE_NO_PASSWORD));
      ExtractMember();
    }
  }
  if (descriptor_flag) SkipForward(DATA_DESCRIPTOR_SIZE);
}

void SkipCentralHeader() {
  uint8_t header[CENTRAL_HEADER_SIZE];
  if (_lread(archive_file, header, CENTRAL_HEADER_SIZE) != CENTRAL_HEADER_SIZE)
    ReportReadError(6);
  uint16_t name_length = WordAt(header + 24);
  if (name_length > MEMBER_NAME_LIMIT) FatalError(MessageText(MESSAGE_NAME_TOO_LONG));
  ReadCountedString(name_length, member_path);
  SkipForward(WordAt(header + 26));
  SkipForward(WordAt(header + 28));
}

void SkipEndRecord() {
  uint8_t record[END_RECORD_SIZE];
  if (_lread(archive_file, record, END_RECORD_SIZE) != END_RECORD_SIZE) ReportReadError(7);
  SkipForward(WordAt(record + 16));
}

void ReadCountedString(uint16_t length, char* buffer) {
  if (_lread(archive_file, buffer, length) != length) ReportReadError(1);
  buffer[length] = 0;
}

// The destination, a separator and the name without one leading separator.
// A joined path that does not fit member_path is a file that cannot be made.
bool FixMemberPath() {
  if (destination_folder[0]) {
    char work[WORK_PATH_SIZE];
    CopyDestination(work);
    AppendSeparator(work, sizeof work);
    AppendText(work, member_path + (IsSeparator(member_path[0]) ? 1 : 0), sizeof work);
    if (TextLength(work) >= MEMBER_PATH_SIZE) {
      for (char* p = work; *p; p++)
        if (*p == '/') *p = '\\';
      FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(MESSAGE_CANNOT_CREATE_FILE),
                 DisplayPath(work, work, sizeof work));
      FatalError(message_buffer);
    }
    CopyText(member_path, work, MEMBER_PATH_SIZE);
  }
  for (char* p = member_path; *p; p++)
    if (*p == '/') *p = '\\';
  return true;
}
