// --password: the archive is first built as usual into a scratch file beside
// the output, then copied into the image with every member but the folder
// entries encrypted by the traditional ZIP cipher: a 12-byte encryption
// header of random bytes ending in the check byte that readers test, then
// the data. The scratch file goes away with its OutFile, also on failure.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#include <ntsecapi.h>
#else
#include <sys/random.h>
#endif

#include <algorithm>
#include <memory>

#include "tools/sfx_build/builder.h"

#define LOCAL_SIZE 30
#define CENTRAL_SIZE 46
#define END_SIZE 22
#define DESCRIPTOR_SIZE 16
#define ENCRYPTION_HEADER_SIZE 12
#define FLAG_ENCRYPTED 0x0001
#define FLAG_DESCRIPTOR 0x0008
#define VERSION_FOR_ENCRYPTION 20
#define COPY_CHUNK (1u << 20)
// What the password dialog takes: 255 bytes with the NUL.
#define PASSWORD_LIMIT 254

void WipeText(std::string& text) {
  volatile char* p = text.empty() ? nullptr : &text[0];
  for (size_t i = 0; i < text.size(); i++) p[i] = 0;
  text.clear();
}

static void WipeBytes(void* bytes, size_t n) {
  volatile uint8_t* p = static_cast<volatile uint8_t*>(bytes);
  for (size_t i = 0; i < n; i++) p[i] = 0;
}

void CheckBuildPassword(const std::string& password) {
  if (password.empty()) Fail("the password is empty");
  if (password.size() > PASSWORD_LIMIT)
    Fail("the password is longer than the " + std::to_string(PASSWORD_LIMIT) +
         " bytes that the password dialog takes");
  if (password.find('\0') != std::string::npos) Fail("the password holds a NUL byte");
}

std::string ReadPasswordFile(const std::string& path) {
  Bytes data;
  std::string why;
  if (!ReadWholeFile(path, &data, &why)) {
    WipeBytes(data.data(), data.size());
    Fail("cannot read password file " + path + ": " + why);
  }
  size_t n = 0;
  while (n < data.size() && data[n] != '\n' && data[n] != '\r') n++;
  std::string password(data.begin(), data.begin() + (long)n);
  WipeBytes(data.data(), data.size());
  return password;
}

namespace {

// The cipher of the ZIP application note: three keys advanced by every
// plain byte, the key stream taken from the third.
class Cipher {
 public:
  explicit Cipher(const std::string& password) : table_(get_crc_table()) {
    for (unsigned char c : password) Update(c);
  }
  ~Cipher() { WipeBytes(key_, sizeof key_); }
  Cipher(const Cipher&) = delete;
  Cipher& operator=(const Cipher&) = delete;

  void Encrypt(uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; i++) {
      uint32_t t = (key_[2] | 2) & 0xFFFF;
      uint8_t plain = bytes[i];
      bytes[i] = (uint8_t)(plain ^ (uint8_t)((t * (t ^ 1)) >> 8));
      Update(plain);
    }
  }

 private:
  uint32_t Crc(uint32_t crc, uint8_t b) const { return (uint32_t)table_[(crc ^ b) & 0xFF] ^ (crc >> 8); }
  void Update(uint8_t plain) {
    key_[0] = Crc(key_[0], plain);
    key_[1] = (key_[1] + (key_[0] & 0xFF)) * 134775813u + 1;
    key_[2] = Crc(key_[2], (uint8_t)(key_[1] >> 24));
  }
  const z_crc_t* table_;
  uint32_t key_[3] = {0x12345678u, 0x23456789u, 0x34567890u};
};

// The system's cryptographic random source, never a seeded generator: the
// header bytes must not repeat from one build to the next.
void RandomBytes(uint8_t* p, size_t n) {
#ifdef _WIN32
  if (!RtlGenRandom(p, (ULONG)n)) Fail("no random bytes from the system");
#else
  while (n > 0) {
    ssize_t got = getrandom(p, n, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) Fail(std::string("no random bytes from the system: ") + strerror(errno));
    p += got;
    n -= (size_t)got;
  }
#endif
}

Bytes ReadBytes(const OutFile& file, uint64_t at, size_t n) {
  Bytes b(n);
  file.ReadAt(at, b.data(), n);
  return b;
}

struct Entry {
  size_t central;  // in the directory buffer
  size_t length;
  uint64_t local;
  std::string name;
};

}  // namespace

ArchiveResult EncryptedArchive(const std::string& input, bool folder, const std::string& output, OutFile& out,
                               uint64_t at, const BuildSettings& settings, Progress& progress,
                               const std::string& password) {
  fprintf(stderr,
          "arkivo-sfx-build: warning: traditional ZIP encryption is weak (a known-plaintext attack "
          "breaks it); do not rely on it to protect secrets\n");
  OutFile plain(output + ".plain");
  ArchiveResult layout = folder ? ZipFolder(input, plain, 0, settings, progress)
                                : CopyArchive(input, plain, 0, settings, progress);

  Bytes end = ReadBytes(plain, layout.end_record, (size_t)(layout.end - layout.end_record));
  Bytes comment(end.begin() + END_SIZE, end.end());
  Bytes directory = ReadBytes(plain, Long(end, 16), Long(end, 12));
  std::vector<Entry> entries;
  for (size_t p = 0; p < directory.size();) {
    Entry e;
    e.central = p;
    e.length = CENTRAL_SIZE + Word(directory, p + 28) + Word(directory, p + 30) + Word(directory, p + 32);
    e.local = Long(directory, p + 42);
    e.name.assign(directory.begin() + (long)p + CENTRAL_SIZE,
                  directory.begin() + (long)p + CENTRAL_SIZE + Word(directory, p + 28));
    entries.push_back(e);
    p += e.length;
  }
  std::vector<Entry*> order;
  for (Entry& e : entries) order.push_back(&e);
  std::stable_sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) { return a->local < b->local; });

  ArchiveWriter writer(out, at);
  bool encrypted = false;
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[COPY_CHUNK]);
  for (Entry* e : order) {
    Bytes local = ReadBytes(plain, e->local, LOCAL_SIZE);
    Bytes rest = ReadBytes(plain, e->local + LOCAL_SIZE, (size_t)Word(local, 26) + Word(local, 28));
    local.insert(local.end(), rest.begin(), rest.end());
    uint16_t flags = Word(local, 6);
    uint32_t compressed = Long(local, 18);
    uint64_t data = e->local + local.size();
    if (flags & FLAG_ENCRYPTED)
      Fail("member " + Shown(e->name) + ": already encrypted; --password would encrypt it twice");
    bool is_folder = !e->name.empty() && (e->name.back() == '/' || e->name.back() == '\\');
    bool encrypt = !is_folder;
    Bytes& c = directory;
    PutLong(c, e->central + 42, (uint32_t)writer.position());
    if (encrypt) {
      if (compressed > 0xFFFFFFFFu - ENCRYPTION_HEADER_SIZE)
        Fail("member " + Shown(e->name) + ": too large to encrypt without Zip64");
      encrypted = true;
      flags |= FLAG_ENCRYPTED;
      PutWord(local, 6, flags);
      PutLong(local, 18, compressed + ENCRYPTION_HEADER_SIZE);
      if (Word(local, 4) < VERSION_FOR_ENCRYPTION) PutWord(local, 4, VERSION_FOR_ENCRYPTION);
      PutWord(c, e->central + 8, (uint16_t)(Word(c, e->central + 8) | FLAG_ENCRYPTED));
      PutLong(c, e->central + 20, compressed + ENCRYPTION_HEADER_SIZE);
      if (Word(c, e->central + 6) < VERSION_FOR_ENCRYPTION) PutWord(c, e->central + 6, VERSION_FOR_ENCRYPTION);
      // Readers take the time of either header for the check byte.
      if (flags & FLAG_DESCRIPTOR) PutWord(c, e->central + 12, Word(local, 10));
    }
    writer.Write(local);
    Cipher cipher(password);
    if (encrypt) {
      // The check byte: the high byte of the time when a descriptor follows
      // (a streaming writer knows no CRC yet), of the CRC otherwise.
      uint8_t header[ENCRYPTION_HEADER_SIZE];
      RandomBytes(header, ENCRYPTION_HEADER_SIZE - 1);
      header[ENCRYPTION_HEADER_SIZE - 1] =
          (flags & FLAG_DESCRIPTOR) ? (uint8_t)(Word(local, 10) >> 8) : (uint8_t)(Long(local, 14) >> 24);
      cipher.Encrypt(header, ENCRYPTION_HEADER_SIZE);
      writer.Write(header, ENCRYPTION_HEADER_SIZE);
    }
    for (uint64_t p = data; p < data + compressed;) {
      size_t n = (size_t)std::min<uint64_t>(COPY_CHUNK, data + compressed - p);
      plain.ReadAt(p, chunk.get(), n);
      if (encrypt) cipher.Encrypt(chunk.get(), n);
      writer.Write(chunk.get(), n);
      p += n;
    }
    if (flags & FLAG_DESCRIPTOR) {
      Bytes d = ReadBytes(plain, data + compressed, DESCRIPTOR_SIZE);
      PutLong(d, 8, Long(local, 18));
      writer.Write(d);
    }
  }
  writer.central = directory;
  writer.entries = entries.size();
  ArchiveResult r = writer.Finish(comment);
  r.encrypted = encrypted;
  r.total_size = layout.total_size;
  r.input_bytes = layout.input_bytes;
  return r;
}
