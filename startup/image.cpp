// The self-checks of the image and the reading of the self-extractor header.
// All positions come from the build parameter block; the section table is
// never consulted.
#include "startup/image.h"

#include "archive/crc.h"
#include "archive/spanned.h"
#include "archive/state.h"
#include "startup/messages.h"
#include "startup/startup.h"

char destination_folder[DESTINATION_FOLDER_SIZE];
char header_text[HEADER_TEXT_SIZE];
char* startup_prompt;

// Only the tail is stored: the stub's bytes hold no complete record signature.
static const uint8_t end_record_tail[3] = {0x4B, 0x05, 0x06};

static uint32_t LongAt(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Positions `file` at `offset` from the start; false when it lands elsewhere.
static bool SeekTo(HFILE file, uint32_t offset) {
  if (offset > 0x7FFFFFFFu) return false;
  return _llseek(file, (LONG)offset, FILE_BEGIN) == (LONG)offset;
}

static void ReleaseCopy(HGLOBAL block) {
  GlobalUnlock(block);
  GlobalFree(block);
}

[[noreturn]] static void CopyCorrupt(HGLOBAL block) {
  ReleaseCopy(block);
  HeaderCorrupt();
}

void CheckImageCrc(uint32_t length, uint32_t expected) {
  if (length == 0) HeaderCorrupt();
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, length);
  if (!block) HeaderCorrupt();
  uint8_t* copy = static_cast<uint8_t*>(GlobalLock(block));
  if (!copy) {
    GlobalFree(block);
    HeaderCorrupt();
  }
  if (!SeekTo(archive_file, 0)) CopyCorrupt(block);
  if (_lread(archive_file, copy, length) != length) CopyCorrupt(block);

  // The marker is compared with the block in memory, so the stub's bytes
  // hold it only once and the first match is the block itself.
  uint32_t match = 0;
  bool found = false;
  for (uint32_t i = 0; length >= 8 && i <= length - 8; i++) {
    if (copy[i] == build_parameters.marker[0] &&
        CompareMemoryBytes(copy + i, build_parameters.marker, 8) == 0) {
      match = i;
      found = true;
      break;
    }
  }
  if (!found) CopyCorrupt(block);
  for (uint32_t i = match + 8; i < match + 12 && i < length; i++) copy[i] = 0;

  uint32_t start = 0;
  if (build_parameters.flags & BF_CRC_SKIPS_HEADERS) {
    if (length < 0x40) CopyCorrupt(block);
    uint32_t pe_offset = LongAt(copy + 0x3C);
    if (pe_offset >= length || length - pe_offset <= PE_HEADERS_SIZE) CopyCorrupt(block);
    start = pe_offset + PE_HEADERS_SIZE;
  }
  running_crc = 0xFFFFFFFFu;
  UpdateCrc(copy + start, length - start);
  running_crc = ~running_crc;
  if (running_crc != expected) CopyCorrupt(block);
  ReleaseCopy(block);
}

// Finds the five strings of the header: each starts right after the previous
// terminator. False when a terminator is missing or a string would not fit
// its place (every place is checked, also the caption that may be ignored).
static bool SplitHeader(const uint8_t* header, uint32_t length, const char* strings[5]) {
  static const uint32_t capacity[5] = {DESTINATION_FOLDER_SIZE, HEADER_TEXT_SIZE,
                                       STARTUP_PROMPT_SIZE, CUSTOM_CAPTION_SIZE, INFO_TEXT_SIZE};
  uint32_t at = 0;
  for (int k = 0; k < 5; k++) {
    uint32_t end = at;
    while (end < length && header[end] != 0) end++;
    if (end >= length || end - at >= capacity[k]) return false;
    strings[k] = reinterpret_cast<const char*>(header + at);
    at = end + 1;
  }
  return true;
}

void ReadHeaderStrings() {
  if (build_parameters.header_offset == 0) return;
  uint32_t length = build_parameters.first_header_offset - build_parameters.header_offset;
  if (build_parameters.flags & BF_SPANNED) RequestDisk(1, true);
  if (length > HEADER_MAX_SIZE) HeaderCorrupt();
  uint8_t header[HEADER_MAX_SIZE];
  if (!SeekTo(archive_file, build_parameters.header_offset)) HeaderCorrupt();
  if (_lread(archive_file, header, length) != length) HeaderCorrupt();
  const char* strings[5];
  if (!SplitHeader(header, length, strings)) HeaderCorrupt();

  CopyText(destination_folder, strings[0], DESTINATION_FOLDER_SIZE);
  CopyText(header_text, strings[1], HEADER_TEXT_SIZE);
  if (strings[2][0]) {
    startup_prompt = static_cast<char*>(LocalAlloc(LPTR, STARTUP_PROMPT_SIZE));
    // Going on without the prompt would skip what the user must see first.
    if (!startup_prompt) HeaderCorrupt();
    CopyText(startup_prompt, strings[2], STARTUP_PROMPT_SIZE);
  }
  if (build_parameters.flags & BF_CUSTOM_CAPTION)
    CopyText(custom_caption, strings[3], CUSTOM_CAPTION_SIZE);
  CopyText(info_text, strings[4], INFO_TEXT_SIZE);
}

void ProbeEndRecord() {
  uint8_t signature[4];
  if (!SeekTo(archive_file, build_parameters.end_record_offset) ||
      _lread(archive_file, signature, 4) != 4 || signature[0] != 'P' ||
      CompareMemoryBytes(signature + 1, end_record_tail, 3) != 0)
    FatalError(MessageText(39));
}

bool CheckEntryPoint() {
  uint8_t* headers = static_cast<uint8_t*>(LocalAlloc(LPTR, PE_HEADERS_SIZE));
  if (!headers) return false;
  bool same = false;
  HFILE file = _lopen(executable_path, OF_READ | OF_SHARE_DENY_NONE);
  if (file != HFILE_ERROR) {
    if (_lread(file, headers, 64) == 64) {
      uint32_t pe_offset = LongAt(headers + 0x3C);
      if (SeekTo(file, pe_offset) &&
          _lread(file, headers, PE_HEADERS_SIZE) == PE_HEADERS_SIZE)
        same = LongAt(headers + 40) == build_parameters.entry_point;
    }
    _lclose(file);
  }
  LocalFree(headers);
  return same;
}
