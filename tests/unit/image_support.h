// Test support for images: running the built programs, a scratch folder,
// and reading and patching the fields of an image.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "startup/image.h"

namespace image_test {

typedef std::vector<uint8_t> Bytes;

inline std::string Bin(const std::string& program) { return std::string(ARKIVO_BIN_DIR) + "/" + program; }

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline Bytes ReadBytes(const std::string& path) {
  std::string s = ReadText(path);
  return Bytes(s.begin(), s.end());
}

inline void WriteBytes(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

// A scratch folder, removed at the end of the test.
struct Scratch {
  std::string path;
  Scratch() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/arkivo-test-XXXXXX";
    path = mkdtemp(&pattern[0]) ? pattern : "";
  }
  ~Scratch() {
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
  }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct Outcome {
  int status;  // exit status, or -1 when the program did not exit normally
  std::string out, err;
};

// Runs a shell command in `dir` with its output caught.
inline Outcome Shell(const Scratch& dir, const std::string& command) {
  std::string out = dir / ".out", err = dir / ".err";
  int raw = system(("cd " + Quote(dir.path) + " && { " + command + " ; } >" + Quote(out) + " 2>" +
                    Quote(err))
                       .c_str());
  Outcome o{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadText(out), ReadText(err)};
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return o;
}

inline uint16_t Word(const Bytes& b, size_t at) { return (uint16_t)(b.at(at) | (b.at(at + 1) << 8)); }
inline uint32_t Long(const Bytes& b, size_t at) {
  return (uint32_t)Word(b, at) | ((uint32_t)Word(b, at + 2) << 16);
}
inline void PutLong(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b.at(at + i) = (uint8_t)(v >> (8 * i));
}
inline void PutWord(Bytes& b, size_t at, uint16_t v) {
  b.at(at) = (uint8_t)v;
  b.at(at + 1) = (uint8_t)(v >> 8);
}

// The build parameter block of an image, by its marker.
inline size_t BlockAt(const Bytes& image) {
  static const uint8_t marker[8] = BUILD_MARKER_BYTES;
  for (size_t i = 0; i + 8 <= image.size(); i++)
    if (std::equal(marker, marker + 8, image.begin() + i)) return i;
  return SIZE_MAX;
}

inline BuildParameterBlock Block(const Bytes& image) {
  BuildParameterBlock block;
  memcpy(&block, image.data() + BlockAt(image), sizeof block);
  return block;
}

inline size_t PeOffset(const Bytes& image) { return Long(image, 0x3C); }
inline size_t SectionTable(const Bytes& image) { return PeOffset(image) + PE_HEADERS_SIZE; }

// The image CRC as the stub computes it.
inline uint32_t ImageCrc(const Bytes& image) {
  BuildParameterBlock block = Block(image);
  Bytes copy(image.begin(), image.begin() + block.first_header_offset);
  PutLong(copy, BlockAt(image) + 8, 0);
  size_t start = (block.flags & BF_CRC_SKIPS_HEADERS) ? SectionTable(image) : 0;
  return (uint32_t)crc32(0, copy.data() + start, (uInt)(copy.size() - start));
}

// After a field was patched: the image CRC that fits again (unless it is 0).
inline void Reseal(Bytes& image) {
  if (Block(image).image_crc != 0) PutLong(image, BlockAt(image) + 8, ImageCrc(image));
}

}  // namespace image_test
