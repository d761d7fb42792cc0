// The extraction state: one process-wide record of the archive and output
// streams, and the operations on it.
#pragma once
#include "platform/platform.h"

#define IO_CHUNK 2048
#define IO_BUFFER_SIZE 2068
#define WINDOW_SIZE 32768
#define WINDOW_BLOCK_SIZE 32776
#define MEMBER_PATH_SIZE 264
#define LOCAL_HEADER_SIZE 26
#define METER_STEP 65536u

// Archive input
extern HFILE archive_file;  // 0 when closed
extern uint8_t* input_buffer;
extern const uint8_t* input_cursor;
extern int32_t input_count;
// Compressed bytes of the current member not yet read; loaded from
// local_header's compressed size when the header is read.
extern uint32_t compressed_remaining;

// Output
extern HFILE output_file;  // 0 when none
extern uint8_t* output_buffer;
extern uint8_t* output_cursor;
extern int32_t output_count;
extern uint8_t* window;
extern bool memory_mode;
extern uint32_t bytes_written;
extern uint32_t last_meter_update;
extern int32_t unzipped_file_count;

// Current member
extern uint8_t local_header[LOCAL_HEADER_SIZE];
extern char member_path[MEMBER_PATH_SIZE];
extern char output_name[MEMBER_PATH_SIZE];
extern bool encrypted_flag;
extern bool descriptor_flag;
// The current member's name is UTF-8 (general-purpose bit 11): member_path
// then holds UTF-8 (the destination converted to it too), the file calls take
// its UTF-16 form, and output_name its form for display.
extern bool utf8_name;
extern char* stored_password;
extern uint32_t key0, key1, key2;

// Spanning and run
extern bool spanned;
extern bool volumes_are_exe;
extern uint16_t current_disk;
extern bool run_in_progress;

// Little-endian fields of local_header.
static inline uint16_t HeaderWord(int offset) {
  return (uint16_t)(local_header[offset] | (local_header[offset + 1] << 8));
}
static inline uint32_t HeaderLong(int offset) {
  return (uint32_t)HeaderWord(offset) | ((uint32_t)HeaderWord(offset + 2) << 16);
}
#define LH_FLAGS 2
#define LH_FLAG_UTF8 0x800
#define LH_METHOD 4
#define LH_TIME 6
#define LH_DATE 8
#define LH_CRC 10
#define LH_COMPRESSED 14
#define LH_UNCOMPRESSED 18
#define LH_NAME_LENGTH 22
#define LH_EXTRA_LENGTH 24

int NextInputByte(uint16_t* cell);
int RefillInput();
// A full output buffer: counted as written, checksummed and gathered for
// writing; the meter and the queue are looked at when their turn has come.
void FlushOutput();
// The last, partial output buffer and all that has gathered, written; then a
// look at the queue when output came since the last one.
void FinishOutput();
// Writes what has gathered (nothing when empty).
void WriteGathered();
// A write of what has gathered returned `result`: anything but its count is
// a full disk, which ends the run. Empties the gathered bytes.
void CheckWrite(UINT result);
// The bytes gathered for the next write.
extern UINT gathered_count;
// Output came since the queue was last looked at.
extern bool output_unlooked;
// The queue is looked at once this long has passed since the last look.
#define LOOK_INTERVAL_MS 20
// A run starts as if the last look were that long ago: its first buffer
// brings one, which paints what the start of the run changed (the status
// line's first name) and sees an early click.
void StartLooks();
[[noreturn]] void ReportReadError(int code);
// The meter percentage bytes_written * 100 / total_size, without overflow;
// 0 when total_size is 0.
uint16_t PercentWritten();
