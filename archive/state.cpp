// The extraction state's fields. Everything starts zero: no static constructors.
#include "archive/state.h"

HFILE archive_file;
uint8_t* input_buffer;
const uint8_t* input_cursor;
// Bytes left at input_cursor; zero makes NextInputByte refill.
int32_t input_count;
uint32_t compressed_remaining;

HFILE output_file;
uint8_t* output_buffer;
uint8_t* output_cursor;
int32_t output_count;
uint8_t* window;
bool memory_mode;
uint32_t bytes_written;
uint32_t last_meter_update;
int32_t unzipped_file_count;

uint8_t local_header[LOCAL_HEADER_SIZE];
char member_path[MEMBER_PATH_SIZE];
char output_name[MEMBER_PATH_SIZE];
bool encrypted_flag;
bool descriptor_flag;
bool utf8_name;
char* stored_password;
// Set by InitKeys in CheckPassword for each encrypted member, then advanced through its data by
// RefillInput.
uint32_t key0, key1, key2;

bool spanned;
bool volumes_are_exe;
// The one nonzero start; RequestDisk overwrites it with each disk it opens.
uint16_t current_disk = 1;
bool run_in_progress;
