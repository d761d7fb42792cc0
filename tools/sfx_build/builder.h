// arkivo-sfx-build: stub + ZIP (or a folder) + options -> self-extractor.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> Bytes;

// Every refusal: the message goes to stderr, the exit status is 1.
struct BuildFailure {
  std::string message;
};
[[noreturn]] void Fail(const std::string& message);

// Little-endian fields.
uint16_t Word(const Bytes& b, size_t at);
uint32_t Long(const Bytes& b, size_t at);
void PutWord(Bytes& b, size_t at, uint16_t value);
void PutLong(Bytes& b, size_t at, uint32_t value);
void AppendWord(Bytes& b, uint16_t value);
void AppendLong(Bytes& b, uint32_t value);
uint32_t Crc32(const uint8_t* data, size_t length);

// A ZIP archive laid out to start at offset 0, with the places of the
// offsets that must be moved when it is placed inside the image.
struct PreparedArchive {
  Bytes data;
  std::vector<size_t> offset_fields;  // 32-bit fields relative to the archive's start
  size_t end_record = 0;              // position of the end-of-central-directory record
  uint32_t total_size = 0;            // sum of uncompressed sizes, held at 0xFFFFFFFF
  bool encrypted = false;             // some local header has bit 0 set
  size_t members = 0;
};

// Reads a ZIP archive and lays it out as the stub reads it: member records
// front to back without gaps, local headers with the real CRC and sizes,
// 16-byte data descriptors with their signature. `raw` keeps the bytes as
// they are and only collects the offsets. Refuses what the stub could not
// extract.
PreparedArchive PrepareArchive(const Bytes& zip, bool raw);

// Zips a folder: names relative to it with '/' separators, an entry for
// every folder, deflated files, modification times as local DOS times.
Bytes ZipFolder(const std::string& folder);

// What the header and the flags say.
struct ImageOptions {
  std::string folder;
  std::string prompt;
  std::string caption;
  std::string info;
  uint32_t flags = 0;
  bool image_crc = true;
};

// Authenticode signing of the output by osslsigncode.
struct SignOptions {
  std::string certificate;    // a PKCS#12 file; empty: no signing
  std::string password_file;  // its password, first line; empty: none
};
// Fails when signing cannot work: no osslsigncode, unreadable files.
void CheckSigner(const SignOptions& sign);
// Signs the image in `in` into `out`; fails (with `out` removed) otherwise.
void SignImage(const SignOptions& sign, const std::string& in, const std::string& out);

// The stub built into this program; empty when it was built without one.
Bytes EmbeddedStub();

// Copies the stub, appends the payload section with the header and the
// archive, fills the build parameter block and computes the image CRC.
Bytes BuildImage(const Bytes& stub, const PreparedArchive& archive, const ImageOptions& options);
