// The image: the stub, its payload section `_arkivo_` with the header and
// the archive, and the build parameter block filled in.
#include <stddef.h>

#include <algorithm>

#include "startup/image.h"
#include "startup/startup.h"
#include "tools/sfx_build/builder.h"

#define PE_SIGNATURE 0x00004550u
#define MACHINE_I386 0x14C
#define OPTIONAL_HEADER_SIZE 224
#define PE32_MAGIC 0x10B
#define SECTION_HEADER_SIZE 40
#define PAYLOAD_CHARACTERISTICS 0xE2000040u
#define FLAG_OF_A_BUILT_IMAGE 0x20u
#define RESERVED_MARK 0x08
#define IGNORED_FLAG 0x1u
// The stub positions its file with 32-bit signed offsets.
#define IMAGE_LIMIT 0x7FFFFFFFu

// Optional header fields, from its start.
#define OPT_INITIALISED_DATA 8
#define OPT_ENTRY_POINT 16
#define OPT_SECTION_ALIGNMENT 32
#define OPT_FILE_ALIGNMENT 36
#define OPT_IMAGE_SIZE 56
#define OPT_HEADERS_SIZE 60
#define OPT_DIRECTORY_COUNT 92
#define OPT_CERTIFICATE_SIZE 132  // data directory 4

// Section header fields.
#define SEC_VIRTUAL_SIZE 8
#define SEC_VIRTUAL_ADDRESS 12
#define SEC_RAW_SIZE 16
#define SEC_RAW_POINTER 20
#define SEC_CHARACTERISTICS 36

// Offsets into the stub's bytes, found once by ReadStub.
struct StubLayout {
  size_t optional;       // optional header
  size_t sections;       // section table
  uint16_t count;        // sections
  uint32_t file_alignment, section_alignment;
  size_t block;          // build parameter block
};

// For example, 1000 aligned to 512 gives 1024, and 1024 stays 1024.
static uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

static bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

static StubLayout ReadStub(const Bytes& stub) {
  // Checks the MZ mark, the PE offset at 0x3C, the PE signature, the machine, the optional header
  // size and the PE32 magic, in that order.
  if (stub.size() < 64 || stub[0] != 'M' || stub[1] != 'Z') Fail("the stub is not a Windows program");
  uint64_t pe = Long(stub, 0x3C);
  if (pe + PE_HEADERS_SIZE > stub.size() || Long(stub, pe) != PE_SIGNATURE)
    Fail("the stub has no PE header");
  if (Word(stub, pe + 4) != MACHINE_I386 || Word(stub, pe + 20) != OPTIONAL_HEADER_SIZE ||
      Word(stub, pe + 24) != PE32_MAGIC)
    Fail("the stub is not a 32-bit Windows program (PE32, i386)");
  StubLayout s;
  s.optional = pe + 24;
  s.sections = pe + PE_HEADERS_SIZE;
  s.count = Word(stub, pe + 6);
  s.file_alignment = Long(stub, s.optional + OPT_FILE_ALIGNMENT);
  s.section_alignment = Long(stub, s.optional + OPT_SECTION_ALIGNMENT);
  // Both alignments must be powers of two, with the file alignment from 512 to 65536 and the
  // section alignment no smaller than it.
  if (!PowerOfTwo(s.file_alignment) || s.file_alignment < 512 || s.file_alignment > 65536 ||
      !PowerOfTwo(s.section_alignment) || s.section_alignment < s.file_alignment)
    Fail("the stub's alignments are not usable");
  size_t table_end = s.sections + (size_t)s.count * SECTION_HEADER_SIZE;
  if (s.count == 0 || table_end > stub.size()) Fail("the stub's section table is damaged");
  // A last section bearing the payload name means the stub was built already. It is refused rather
  // than given a second payload.
  if (std::string(stub.begin() + table_end - SECTION_HEADER_SIZE,
                  stub.begin() + table_end - SECTION_HEADER_SIZE + 8) == PAYLOAD_SECTION_NAME)
    Fail("the stub is already a self-extractor");

  // The new section header goes behind the table, inside the headers.
  uint64_t room = Long(stub, s.optional + OPT_HEADERS_SIZE);
  // The headers end at the lowest raw pointer of any section with raw data, and never later than
  // SizeOfHeaders. For example, a table ending at 0x1F8 with room 0x400 leaves space for the new
  // 40 bytes.
  for (uint16_t i = 0; i < s.count; i++) {
    size_t h = s.sections + (size_t)i * SECTION_HEADER_SIZE;
    if (Long(stub, h + SEC_RAW_SIZE) != 0 && Long(stub, h + SEC_RAW_POINTER) < room)
      room = Long(stub, h + SEC_RAW_POINTER);
  }
  if (table_end + SECTION_HEADER_SIZE > room)
    Fail("the stub's headers have no room for one more section header");
  // The certificate entry is read only when the directory count shows it exists.
  if (Long(stub, s.optional + OPT_DIRECTORY_COUNT) > 4 &&
      Long(stub, s.optional + OPT_CERTIFICATE_SIZE) != 0)
    Fail("the stub is signed; sign the finished self-extractor instead");

  static const uint8_t marker[8] = BUILD_MARKER_BYTES;
  size_t found = 0;
  // Every occurrence is counted so that an ambiguous stub is refused. The block is the first and
  // only match.
  for (size_t i = 0; i + 8 <= stub.size(); i++) {
    if (stub[i] == marker[0] && std::equal(marker, marker + 8, stub.begin() + i)) {
      if (found++ == 0) s.block = i;
    }
  }
  if (found != 1)
    Fail("the stub holds " + std::to_string(found) + " build parameter blocks instead of one");
  if (s.block + sizeof(BuildParameterBlock) > stub.size()) Fail("the stub's parameter block is cut short");
  return s;
}

// The five strings; every text within its place, the whole within the
// stub's header buffer.
static Bytes HeaderStrings(const ImageOptions& o) {
  // The header text slot is always written empty. A static string gives the reference something to
  // bind to.
  static const std::string unused;
  struct Text {
    const char* what;
    const std::string& text;
    size_t limit;
  } texts[] = {{"folder", o.folder, DESTINATION_FOLDER_SIZE - 1},
               {"header text", unused, HEADER_TEXT_SIZE - 1},
               {"prompt", o.prompt, STARTUP_PROMPT_SIZE - 1},
               {"caption", o.caption, CUSTOM_CAPTION_SIZE - 1},
               {"info text", o.info, INFO_TEXT_SIZE - 1}};
  Bytes header;
  for (const Text& t : texts) {
    if (t.text.size() > t.limit)
      Fail(std::string("the ") + t.what + " is longer than " + std::to_string(t.limit) + " characters");
    if (t.text.find('\0') != std::string::npos) Fail(std::string("the ") + t.what + " holds a NUL");
    header.insert(header.end(), t.text.begin(), t.text.end());
    header.push_back(0);
  }
  if (header.size() > HEADER_MAX_SIZE)
    Fail("the texts together are longer than the header's " + std::to_string(HEADER_MAX_SIZE) + " bytes");
  return header;
}

// The header strings start at the stub's size rounded up to the file alignment, and the archive
// follows them at once. For example, a 0x5A10-byte stub with alignment 0x200 puts the header at
// 0x5C00, and 30 header bytes put the first local header at 0x5C1E.
ImageHead PlanImage(const Bytes& stub, const ImageOptions& options) {
  ImageHead head;
  StubLayout s = ReadStub(stub);
  head.stub = stub;
  head.header = HeaderStrings(options);
  head.file_alignment = s.file_alignment;
  head.header_offset = AlignUp(stub.size(), s.file_alignment);
  head.first_header = head.header_offset + head.header.size();
  return head;
}

Bytes FinishHead(const ImageHead& head, const ArchiveResult& archive, const ImageOptions& options,
                 uint64_t* image_bytes) {
  StubLayout s = ReadStub(head.stub);
  uint64_t header_offset = head.header_offset;
  // The payload section holds the header strings and the archive, from header_offset to
  // archive.end. Only its raw size is rounded up.
  uint64_t payload = archive.end - header_offset;
  uint64_t raw_size = AlignUp(payload, s.file_alignment);
  // The stub positions its file with 32-bit signed offsets, so the file may not pass 0x7FFFFFFF.
  if (header_offset + raw_size > IMAGE_LIMIT)
    Fail("the self-extractor would be larger than 2 GB, more than the stub can read");
  uint32_t first_header = (uint32_t)head.first_header;
  *image_bytes = header_offset + raw_size;

  Bytes image = head.stub;
  // Zero-fills from the stub's end through the header. The bytes returned stop at first_header
  // because the archive is already in the file.
  image.resize(first_header, 0);
  std::copy(head.header.begin(), head.header.end(), image.begin() + header_offset);

  // The payload section, last in the table and in the image.
  uint64_t image_end = Long(image, s.optional + OPT_IMAGE_SIZE);
  // The next free virtual address is past SizeOfImage and past each section's address plus its
  // virtual size, or its raw size when the virtual size is 0.
  for (uint16_t i = 0; i < s.count; i++) {
    size_t h = s.sections + (size_t)i * SECTION_HEADER_SIZE;
    uint32_t extent = Long(image, h + SEC_VIRTUAL_SIZE);
    if (extent == 0) extent = Long(image, h + SEC_RAW_SIZE);
    uint64_t end = (uint64_t)Long(image, h + SEC_VIRTUAL_ADDRESS) + extent;
    if (end > image_end) image_end = end;
  }
  uint64_t address = AlignUp(image_end, s.section_alignment);
  // The loaded size grows by the payload rounded up to the section alignment. It must still fit
  // the 32-bit field.
  uint64_t image_size = address + AlignUp(payload, s.section_alignment);
  if (image_size > 0xFFFFFFFFu) Fail("the self-extractor would be too large to load");
  size_t h = s.sections + (size_t)s.count * SECTION_HEADER_SIZE;
  // The new header goes into the room ReadStub made sure of behind the table.
  std::fill(image.begin() + h, image.begin() + h + SECTION_HEADER_SIZE, 0);
  std::copy(PAYLOAD_SECTION_NAME, PAYLOAD_SECTION_NAME + 8, image.begin() + h);
  PutLong(image, h + SEC_VIRTUAL_SIZE, (uint32_t)payload);
  PutLong(image, h + SEC_VIRTUAL_ADDRESS, (uint32_t)address);
  PutLong(image, h + SEC_RAW_SIZE, (uint32_t)raw_size);
  PutLong(image, h + SEC_RAW_POINTER, (uint32_t)header_offset);
  PutLong(image, h + SEC_CHARACTERISTICS, PAYLOAD_CHARACTERISTICS);
  // s.optional - 24 is the PE signature, and six bytes on is the section count.
  PutWord(image, s.optional - 24 + 6, (uint16_t)(s.count + 1));
  PutLong(image, s.optional + OPT_IMAGE_SIZE, (uint32_t)image_size);
  PutLong(image, s.optional + OPT_INITIALISED_DATA,
          Long(image, s.optional + OPT_INITIALISED_DATA) + (uint32_t)raw_size);

  // Every field of the block; the image CRC last, over the finished bytes.
  size_t b = s.block;
  // Everything behind the 8-byte marker is cleared, so any field left unset is 0. The marker
  // itself stays.
  std::fill(image.begin() + b + 8, image.begin() + b + sizeof(BuildParameterBlock), 0);
  PutLong(image, b + offsetof(BuildParameterBlock, first_header_offset), first_header);
  PutLong(image, b + offsetof(BuildParameterBlock, header_offset), (uint32_t)header_offset);
  PutLong(image, b + offsetof(BuildParameterBlock, end_record_offset), (uint32_t)archive.end_record);
  PutLong(image, b + offsetof(BuildParameterBlock, total_size), archive.total_size);
  // The encryption bit comes from the archive, not from the options.
  uint32_t flags = options.flags | FLAG_OF_A_BUILT_IMAGE | (archive.encrypted ? BF_ENCRYPTED : 0);
  PutLong(image, b + offsetof(BuildParameterBlock, flags), flags);
  PutWord(image, b + offsetof(BuildParameterBlock, complete_word), 0xFFFF);
  image[b + offsetof(BuildParameterBlock, reserved2)] = RESERVED_MARK;
  PutLong(image, b + offsetof(BuildParameterBlock, entry_point), Long(image, s.optional + OPT_ENTRY_POINT));
  if (options.image_crc) SealImageCrc(image, b, first_header);
  return image;
}

// The CRC covers the image up to end. It starts at 0, or past the PE headers when the block's
// flags skip them. FinishHead passes first_header as end, so the archive bytes are outside the
// checked range.
void SealImageCrc(Bytes& image, size_t block, size_t end) {
  uint32_t flags = Long(image, block + offsetof(BuildParameterBlock, flags));
  size_t start = (flags & BF_CRC_SKIPS_HEADERS) ? Long(image, 0x3C) + PE_HEADERS_SIZE : 0;
  uint32_t crc = Crc32(image.data() + start, end - start);
  // A CRC of 0 would read as "no check": an ignored flag bit changes it.
  if (crc == 0) {
    PutLong(image, block + offsetof(BuildParameterBlock, flags), flags | IGNORED_FLAG);
    crc = Crc32(image.data() + start, end - start);
  }
  PutLong(image, block + offsetof(BuildParameterBlock, image_crc), crc);
}

// The archive already sits in the file up to archive.end. Zeros take the file to the rounded raw
// size, and then the finished head overwrites everything before first_header.
uint64_t WriteImage(const ImageHead& head, const ArchiveResult& archive, const ImageOptions& options,
                    OutFile& out) {
  uint64_t image_size = 0;
  Bytes head_bytes = FinishHead(head, archive, options, &image_size);
  if (image_size > archive.end) {
    Bytes fill((size_t)(image_size - archive.end), 0);
    out.WriteAt(archive.end, fill.data(), fill.size());
  }
  out.WriteAt(0, head_bytes.data(), head_bytes.size());
  return image_size;
}
