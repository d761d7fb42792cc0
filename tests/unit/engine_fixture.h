// Shared by the destination, walk and extraction tests: a tiny ZIP writer,
// a simulated machine with drive C: on a fresh temporary folder, and one run
// of the walk behind a live abort point.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <zlib.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/state.h"
#include "dest/paths.h"
#include "archive/walk.h"
#include "platform/host/host.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

namespace fs = std::filesystem;

struct ZipMember {
  std::string name;
  std::string data;      // uncompressed
  uint16_t method = 0;   // 0 stored, 8 deflated (zlib), anything else: data stored as is
  uint16_t flags = 0;    // bit 3 adds a 16-byte data descriptor
  uint16_t time = 0x6000;  // 12:00:00
  uint16_t date = 0x5A21;  // 2025-01-01
  std::string extra;
  const char* password = nullptr;  // traditional encryption
  std::string trailing;  // bytes behind the compressed data, counted in its size
  bool bad_crc = false;  // the header's CRC is off by one
};

inline void PutWord(std::string& s, uint32_t v) {
  s += (char)(v & 0xFF);
  s += (char)((v >> 8) & 0xFF);
}
inline void PutLong(std::string& s, uint32_t v) {
  PutWord(s, v & 0xFFFF);
  PutWord(s, v >> 16);
}

inline uint32_t Crc32(const std::string& data) {
  return (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(data.data()), (uInt)data.size());
}

inline std::string RawDeflate(const std::string& data) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, data.size()) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = (uInt)data.size();
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Traditional encryption, written from the published cipher.
struct ZipCipher {
  uint32_t k0 = 0x12345678, k1 = 0x23456789, k2 = 0x34567890;
  static uint32_t Step(uint32_t r, uint8_t b) {
    return CrcTableEntry((r ^ b) & 0xFF) ^ (r >> 8);
  }
  static uint32_t CrcTableEntry(uint32_t n) {
    uint32_t c = n;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    return c;
  }
  void Update(uint8_t b) {
    k0 = Step(k0, b);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = Step(k2, (uint8_t)(k1 >> 24));
  }
  uint8_t Stream() const {
    uint32_t t = (k2 | 2) & 0xFFFF;
    return (uint8_t)((t * (t ^ 1)) >> 8);
  }
  explicit ZipCipher(const char* password) {
    for (const char* p = password; *p; p++) Update((uint8_t)*p);
  }
  std::string Encrypt(const std::string& plain) {
    std::string out;
    for (char c : plain) {
      out += (char)((uint8_t)c ^ Stream());
      Update((uint8_t)c);
    }
    return out;
  }
};

struct ZipImage {
  std::string bytes;
  uint32_t first_header_offset = 0;
  uint32_t central_offset = 0;
};

// `prefix` stands for the stub in front of the archive.
inline ZipImage BuildZip(const std::vector<ZipMember>& members, const std::string& prefix = "MZstub",
                         bool with_central = true, bool with_end = true) {
  ZipImage image;
  std::string& s = image.bytes;
  s = prefix;
  image.first_header_offset = (uint32_t)s.size();
  std::string central;
  for (const ZipMember& m : members) {
    std::string compressed = m.method == 8 ? RawDeflate(m.data) : m.data;
    compressed += m.trailing;
    uint32_t crc = Crc32(m.data) + (m.bad_crc ? 1 : 0);
    uint16_t flags = m.flags;
    if (m.password) {
      flags |= 1;
      ZipCipher cipher(m.password);
      std::string header(11, 'h');
      header += (char)((flags & 8) ? (m.time >> 8) : (crc >> 24));
      compressed = cipher.Encrypt(header + compressed);
    }
    uint32_t offset = (uint32_t)s.size();
    s += "PK\x03\x04";
    PutWord(s, 20);
    PutWord(s, flags);
    PutWord(s, m.method);
    PutWord(s, m.time);
    PutWord(s, m.date);
    PutLong(s, crc);
    PutLong(s, (uint32_t)compressed.size());
    PutLong(s, (uint32_t)m.data.size());
    PutWord(s, (uint32_t)m.name.size());
    PutWord(s, (uint32_t)m.extra.size());
    s += m.name + m.extra + compressed;
    if (flags & 8) {
      s += "PK\x07\x08";
      PutLong(s, crc);
      PutLong(s, (uint32_t)compressed.size());
      PutLong(s, (uint32_t)m.data.size());
    }
    central += "PK\x01\x02";
    PutWord(central, 20);
    PutWord(central, 20);
    PutWord(central, flags);
    PutWord(central, m.method);
    PutWord(central, m.time);
    PutWord(central, m.date);
    PutLong(central, crc);
    PutLong(central, (uint32_t)compressed.size());
    PutLong(central, (uint32_t)m.data.size());
    PutWord(central, (uint32_t)m.name.size());
    PutWord(central, 4);  // extra
    PutWord(central, 3);  // comment
    PutWord(central, 0);
    PutWord(central, 0);
    PutLong(central, 0);
    PutLong(central, offset);
    central += m.name + "xxxx" + "cmt";
  }
  image.central_offset = (uint32_t)s.size();
  if (with_central) s += central;
  if (with_end) {
    s += "PK\x05\x06";
    PutWord(s, 0);
    PutWord(s, 0);
    PutWord(s, (uint32_t)members.size());
    PutWord(s, (uint32_t)members.size());
    PutLong(s, (uint32_t)central.size());
    PutLong(s, image.central_offset);
    PutWord(s, 7);
    s += "comment";
  }
  return image;
}

inline std::string ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteHostFile(const fs::path& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out << data;
}

// Every entry below `root`, as relative paths ("out/a/b.txt"; folders end in '/').
inline std::set<std::string> TreeOf(const fs::path& root) {
  std::set<std::string> tree;
  for (auto& entry : fs::recursive_directory_iterator(root)) {
    std::string rel = fs::relative(entry.path(), root).string();
    tree.insert(entry.is_directory() ? rel + "/" : rel);
  }
  return tree;
}

// Process-wide like the program's own, so that it outlives every test.
inline char engine_message_area[MESSAGE_BUFFER_SIZE];

class EngineTest : public ::testing::Test {
 protected:
  fs::path root;  // drive C:
  std::function<void()> before_walk;  // runs once the archive is open

  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char pattern[] = "/tmp/arkivo-engine-XXXXXX";
    root = mkdtemp(pattern);
    HostReset();
    HostMapDrive('C', root.c_str());
    // The decoding buffers stay for the whole test process, as other suites
    // keep them; the message table may have been released by another suite.
    BuildSignatures();
    BuildCrcTable();
    if (!window) window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
    if (!input_buffer || !output_buffer) AllocateDecodingBuffers();
    message_buffer = engine_message_area;
    if (!message_table) DecodeMessageTable();
    engine_message_area[0] = 0;
    CopyText(destination_folder, "C:\\out", DESTINATION_FOLDER_SIZE);
    CopyText(executable_path, "C:\\arc.exe", EXECUTABLE_PATH_SIZE);
    overwrite_without_prompting = false;
    utf8_name = false;
    ForgetKnownFolder();
    main_dialog = nullptr;
    meter_visible = false;
    spanned = volumes_are_exe = false;
    current_disk = 1;
    stored_password = nullptr;
    encrypted_flag = descriptor_flag = false;
    bytes_written = last_meter_update = 0;
    unzipped_file_count = 0;
    compressed_remaining = 0;
    input_count = 0;
    output_count = 0;
    output_cursor = output_buffer;
    gathered_count = 0;
    archive_file = 0;
    output_file = 0;
    build_parameters = BuildParameterBlock{};
  }

  void TearDown() override {
    if (archive_file) _lclose(archive_file);
    archive_file = 0;
    if (output_file) _lclose(output_file);
    output_file = 0;
    fs::remove_all(root);
  }

  // The walk of one run, as RunUnzip drives it: abort point, position, walk;
  // an open output file is closed after a jump back. Returns the code.
  int RunWalk(const ZipImage& image, uint32_t first_header_offset) {
    WriteHostFile(root / "arc.exe", image.bytes);
    archive_file = _lopen("C:\\arc.exe", OF_READ | OF_SHARE_DENY_WRITE);
    EXPECT_NE(archive_file, HFILE_ERROR);
    build_parameters.first_header_offset = first_header_offset;
    if (before_walk) before_walk();
    AbortPoint ap;
    int code = ARM_ABORT_POINT(ap);
    if (code == 0) {
      PositionArchive();
      WalkArchive();
    } else if (output_file) {
      _lclose(output_file);
      output_file = 0;
    }
    DisarmAbortPoint(ap);
    _lclose(archive_file);
    archive_file = 0;
    return code;
  }
  int RunWalk(const ZipImage& image) { return RunWalk(image, image.first_header_offset); }

  // Runs `body` behind a live abort point; returns the jump's code or 0.
  template <typename F>
  int Guarded(F body) {
    AbortPoint ap;
    int code = ARM_ABORT_POINT(ap);
    if (code == 0) body();
    DisarmAbortPoint(ap);
    return code;
  }

  std::string Out(const std::string& rel) { return ReadHostFile(root / "out" / rel); }
  bool Exists(const std::string& rel) { return fs::exists(root / rel); }

  // The one error box a failed run shows.
  void ExpectOneError(const std::string& text) {
    ASSERT_EQ(HostBoxes().size(), 1u);
    const HostBox& box = HostBoxes()[0];
    EXPECT_EQ(box.title, "Arkivo Self-Extractor");
    EXPECT_EQ(box.icon, "error");
    EXPECT_EQ(box.buttons, "OK");
    EXPECT_EQ(box.text, text);
  }
};
