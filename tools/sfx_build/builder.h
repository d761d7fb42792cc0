// arkivo-sfx-build: stub + ZIP (or a folder) + options -> self-extractor.
// The archive is streamed into the output file, so memory stays bounded
// whatever the size of the input.
#pragma once
#include <stdint.h>

#include <array>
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
uint32_t Crc32Update(uint32_t crc, const uint8_t* data, size_t length);
uint32_t Crc32Combine(uint32_t first, uint32_t second, uint64_t second_length);

// SHA-256 (sha256.cpp).
typedef std::array<uint8_t, 32> Digest256;
class Sha256 {
 public:
  Sha256();
  void Update(const uint8_t* data, size_t n);
  Digest256 Final();

 private:
  uint32_t state_[8];
  uint8_t block_[64];
  size_t used_ = 0;
  uint64_t length_ = 0;
};

// ---- files (io.cpp: POSIX, or the wide Windows calls) ----

// A file read at any offset.
class InFile {
 public:
  InFile(const std::string& path, const char* what);
  ~InFile();
  InFile(const InFile&) = delete;
  InFile& operator=(const InFile&) = delete;
  uint64_t size() const { return size_; }
  // Exactly n bytes or a failure naming the file.
  void Read(uint64_t offset, void* to, size_t n) const;

 private:
  intptr_t handle_;
  uint64_t size_;
  std::string path_;
};

// The output under a temporary name beside its final one; removed unless
// committed, so a failed build leaves nothing behind.
class OutFile {
 public:
  explicit OutFile(const std::string& path);
  ~OutFile();
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  void WriteAt(uint64_t offset, const void* data, size_t n);
  // Exactly n bytes written before, or a failure naming the file.
  void ReadAt(uint64_t offset, void* to, size_t n) const;
  // Writes all buffered data, then renames (signing first when asked).
  void Commit(const struct SignOptions& sign);
  uint64_t size() const { return size_; }

 private:
  intptr_t handle_;
  std::string path_, temporary_;
  uint64_t size_ = 0;
  void Close();
};

bool IsFolder(const std::string& path);
bool FolderIdentity(const std::string& path, uint64_t identity[2]);
bool ReadWholeFile(const std::string& path, Bytes* data, std::string* why);

// One entry of a folder as the file system lists it.
struct FolderItem {
  std::string name;  // UTF-8 on Windows; the bytes as they are on Linux
  bool folder;
  uint64_t size;
  int64_t modified;  // seconds since 1970, UTC
  uint64_t identity[2];  // device and file number, for loops through links
};
// The entries of `path` other than . and .., in no particular order.
std::vector<FolderItem> ListFolder(const std::string& path);
// DOS date and time of `modified` in local time.
void DosTime(int64_t modified, uint16_t* date, uint16_t* time_of_day);
bool StderrIsTerminal();
double Seconds();  // a monotonic clock

// ---- names (names.cpp) ----

bool IsValidUtf8(const std::string& s);
bool IsAscii(const std::string& s);
// The stub's rule: after one leading separator the name must not start with
// a separator or a drive prefix, nor hold a ".." element.
bool IsUnsafeName(const std::string& name);
// A name as messages show it: quoted, control characters as '?'.
std::string Shown(const std::string& name);

struct NameToCheck {
  std::string name;
  bool folder;
  bool utf8;  // bit 11: fold the case of non-ASCII letters too
};
// Names Windows cannot hold (reserved characters, trailing dots or blanks,
// device names) and names that differ only in case: all of them listed in
// one refusal unless `allow` is set.
void CheckWindowsNames(const std::vector<NameToCheck>& names, bool allow);

// ---- the archive as written into the image ----

struct ArchiveResult {
  uint64_t end_record = 0;     // absolute position of the end record
  uint64_t end = 0;            // behind the end record's comment
  uint32_t total_size = 0;     // sum of uncompressed sizes, held at 0xFFFFFFFF
  bool encrypted = false;      // some member has bit 0 set
  uint64_t members = 0;
  uint64_t input_bytes = 0;    // for the summary: file bytes or uncompressed sizes
};

// Progress on a terminal and the summary line.
struct Progress {
  bool show = false;
  uint64_t files_total = 0, bytes_total = 0;
  uint64_t files_done = 0, bytes_done = 0;
  double last_shown = 0;
  void Update(bool final_update = false);
};
// The line that ends a build: members, bytes in and out (`where`: on what,
// after the count), the ratio and the time since `started`.
void PrintSummary(const std::string& name, const ArchiveResult& archive, uint64_t bytes_out,
                  const std::string& where, double started);

struct BuildSettings {
  bool raw = false;
  bool allow_windows_unsafe_names = false;
  int level = 10;
  unsigned threads = 0;  // 0: one per core
};

// Reads a ZIP archive and writes it at `at` laid out as the stub reads it:
// member records front to back without gaps, local headers with the real
// CRC and sizes, 16-byte data descriptors with their signature, absolute
// offsets. Every member is tested on the way. `raw` copies the bytes as they
// are and only makes the offsets absolute. Refuses what the stub could not
// extract.
ArchiveResult CopyArchive(const std::string& zip, OutFile& out, uint64_t at,
                          const BuildSettings& settings, Progress& progress);

// Zips a folder into the output at `at`: names relative to it with '/'
// separators, an entry for every folder, deflated files, modification
// times as local DOS times.
ArchiveResult ZipFolder(const std::string& folder, OutFile& out, uint64_t at,
                        const BuildSettings& settings, Progress& progress);

// Writes local headers, collects the central directory, ends the archive.
class ArchiveWriter {
 public:
  ArchiveWriter(OutFile& out, uint64_t at) : out_(out), at_(at) {}
  uint64_t position() const { return at_; }
  void Write(const void* data, size_t n);
  void Write(const Bytes& b) { Write(b.data(), b.size()); }
  void Patch(uint64_t at, const void* data, size_t n) { out_.WriteAt(at, data, n); }
  Bytes central;
  uint64_t entries = 0;
  // Appends the central directory and the end record.
  ArchiveResult Finish(const Bytes& comment);

 private:
  OutFile& out_;
  uint64_t at_;
};

// ---- --password (encrypt.cpp) ----

// The archive that ZipFolder or CopyArchive makes of `input`, with every
// member but the folder entries encrypted by the traditional ZIP cipher
// (random encryption headers). A member already encrypted is refused.
ArchiveResult EncryptedArchive(const std::string& input, bool folder, const std::string& output, OutFile& out,
                               uint64_t at, const BuildSettings& settings, Progress& progress,
                               const std::string& password);
// Fails for a password the self-extractor's dialog cannot take.
void CheckBuildPassword(const std::string& password);
// The first line of the file, without its line end.
std::string ReadPasswordFile(const std::string& path);
// Overwrites the text before clearing it: a secret should not linger.
void WipeText(std::string& text);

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

// The stub, checked, with the header strings behind it: where the archive
// starts in the image.
struct ImageHead {
  Bytes stub;
  Bytes header;
  uint64_t header_offset = 0;
  uint64_t first_header = 0;
  uint32_t file_alignment = 512;
};
ImageHead PlanImage(const Bytes& stub, const ImageOptions& options);
// The image's bytes up to the archive: the stub with the payload section,
// the parameter block and the image CRC filled in, and the header strings.
// `archive_end` is where the archive (with its comment) ends in the image.
Bytes FinishHead(const ImageHead& head, const ArchiveResult& archive, const ImageOptions& options,
                 uint64_t* image_size);
// The image CRC in the parameter block at `block`, over the image up to `end`
// (past the PE headers when the block's flags say so).
void SealImageCrc(Bytes& image, size_t block, size_t end);
// Finishes an image whose archive is already in `out`: the head in front,
// zeros up to the file alignment behind. Returns the image's size.
uint64_t WriteImage(const ImageHead& head, const ArchiveResult& archive, const ImageOptions& options,
                    OutFile& out);
