// Image layout, the build parameter block and the self-checks.
#pragma once
#include "platform/platform.h"

#define BF_OVERWRITE 0x2u
#define BF_CUSTOM_CAPTION 0x10u
#define BF_ENCRYPTED 0x100u
#define BF_UNATTENDED 0x200u
#define BF_CRC_SKIPS_HEADERS 0x800u
#define BF_SPANNED 0x1000u
#define BF_VOLUMES_EXE 0x8000u
#define BF_SETUP_CAPTION 0x40000u
#define BF_PROMPT_ASKS 0x80000u
#define BF_PROMPT_OKCANCEL 0x100000u

#define PAYLOAD_SECTION_NAME "_arkivo_"
#define PE_HEADERS_SIZE 248
#define SMALL_ARCHIVE_LIMIT 0x80000u
#define HEADER_MAX_SIZE 1256
#define DESTINATION_FOLDER_SIZE 261
#define HEADER_TEXT_SIZE 104
#define STARTUP_PROMPT_SIZE 514

// The 60 bytes that the builder patches, as they lie in the stub's data.
struct BuildParameterBlock {
  uint8_t marker[8];
  uint32_t image_crc;
  uint32_t first_header_offset;
  uint32_t header_offset;
  uint32_t end_record_offset;
  uint32_t total_size;
  uint32_t flags;
  uint8_t reserved1[10];
  uint16_t complete_word;
  uint8_t reserved2[10];
  uint32_t entry_point;
  uint8_t reserved3[2];
} __attribute__((packed));
static_assert(sizeof(BuildParameterBlock) == 60, "the block is 60 bytes");

// "QVX" 0x01 "sfx" 0x02
#define BUILD_MARKER_BYTES {'Q', 'V', 'X', 0x01, 's', 'f', 'x', 0x02}

// In the stub's initialised data (win32); loaded from the image (host).
extern BuildParameterBlock build_parameters;

extern char destination_folder[DESTINATION_FOLDER_SIZE];
extern char header_text[HEADER_TEXT_SIZE];
extern char* startup_prompt;  // STARTUP_PROMPT_SIZE bytes, or null

extern const char header_corrupt_text[];

[[noreturn]] void HeaderCorrupt();
void CheckImageCrc(uint32_t length, uint32_t expected);
void ReadHeaderStrings();
void ProbeEndRecord();
bool CheckEntryPoint();
