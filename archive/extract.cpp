// One member written to one file: stored or deflated, CRC checked, its time
// restored and its name in the status line.
#include "archive/extract.h"

#include "archive/crc.h"
#include "archive/state.h"
#include "dest/paths.h"
#include "inflate/inflate.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

#define METHOD_STORED 0
#define METHOD_DEFLATED 8
#define MESSAGE_CANNOT_CREATE_FILE 28
#define MESSAGE_UNSUPPORTED_METHOD 29
#define MESSAGE_BAD_CRC 30
#define MESSAGE_UNZIPPING 34

void CreateOutputFile() {
  SetOutputName(member_path);
  HFILE file;
  if (utf8_name) {
    WidenText(CP_UTF8, member_path);
    file = (HFILE)(intptr_t)CreateFileW(wide_path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  } else {
    file = _lcreat(member_path, 0);
  }
  if (file == HFILE_ERROR) {
    output_file = 0;
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(MESSAGE_CANNOT_CREATE_FILE),
               output_name);
    FatalError(message_buffer);
  }
  output_file = file;
}

// The fields are clamped into their ranges. A day the month does not have
// (February 30, April 31) makes the conversion fail; it steps back to the
// month's last day, so that every member gets a real time.
void RestoreFileTime() {
  unsigned time = HeaderWord(LH_TIME);
  unsigned date = HeaderWord(LH_DATE);
  if ((time & 31) > 29) time = (time & ~31u) | 29;
  if (((time >> 5) & 63) > 59) time = (time & ~(63u << 5)) | (59u << 5);
  if ((time >> 11) > 23) time = (time & 0x7FF) | (23u << 11);
  if ((date & 31) == 0) date |= 1;
  unsigned month = (date >> 5) & 15;
  if (month == 0) month = 1;
  if (month > 12) month = 12;
  date = (date & ~(15u << 5)) | (month << 5);

  FILETIME local, utc;
  while (!DosDateTimeToFileTime((WORD)date, (WORD)time, &local)) {
    if ((date & 31) <= 28) return;
    date--;
  }
  if (!LocalFileTimeToFileTime(&local, &utc)) return;
  SetFileTime((HANDLE)(intptr_t)output_file, &utc, &utc, &utc);
}

void FormatMemberStatus(char* buffer) {
  FormatText(buffer, STATUS_TEXT_SIZE, MessageText(MESSAGE_UNZIPPING), FileNamePart(output_name));
}

void ShowMemberStatus() {
  char text[STATUS_TEXT_SIZE];
  FormatMemberStatus(text);
  // While the meter shows, it paints the same text itself. A static control
  // repaints itself for its new text (under Wine at once): invalidating it as
  // well painted every member's name twice.
  if (meter_visible) return;
  SetDlgItemTextA(main_dialog, ID_STATUS, text);
}

// Byte by byte through the byte source, which refills; what the refill has
// put in the input buffer then moves in one piece, up to the next flush.
static void CopyStored() {
  uint16_t cell;
  while (NextInputByte(&cell)) {
    *output_cursor++ = (uint8_t)cell;
    output_count++;
    int32_t n = IO_CHUNK - output_count;
    if (n > input_count) n = input_count;
    CopyMemoryBytes(output_cursor, input_cursor, (size_t)n);
    output_cursor += n;
    input_cursor += n;
    input_count -= n;
    output_count += n;
    if (output_count == IO_CHUNK) FlushOutput();
  }
}

// A deflate stream may end before the member's compressed data does (trailing
// bytes, or a stream that stopped on bad data). The rest is read over through
// the byte source, so that a spanned set changes disks as it would for data,
// and the walk finds the next record where the member's size says.
static void DrainInput() {
  input_count = 0;
  while (compressed_remaining > 0 && RefillInput() > 0) input_count = 0;
}

void ExtractMember() {
  running_crc = 0xFFFFFFFFu;
  input_count = 0;
  output_count = 0;
  // What a run that ended inside a member left gathered is not this file's.
  gathered_count = 0;
  output_cursor = output_buffer;
  CreateOutputFile();

  if (compressed_remaining > 0) {
    switch (HeaderWord(LH_METHOD)) {
      case METHOD_STORED:
        ShowMemberStatus();
        CopyStored();
        break;
      case METHOD_DEFLATED:
        ShowMemberStatus();
        InflateStream();
        DrainInput();
        break;
      default: FatalError(MessageText(MESSAGE_UNSUPPORTED_METHOD));
    }
  }
  unzipped_file_count++;

  FinishOutput();
  RestoreFileTime();
  _lclose(output_file);
  output_file = 0;

  running_crc = ~running_crc;
  uint32_t expected = HeaderLong(LH_CRC);
  if (running_crc != expected) {
    FormatText(message_buffer, MESSAGE_BUFFER_SIZE, MessageText(MESSAGE_BAD_CRC), output_name,
               running_crc, expected);
    FatalError(message_buffer);
  }
}
