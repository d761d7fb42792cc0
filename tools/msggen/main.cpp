// arkivo-msggen [--message N TEXT]... OUTPUT.cpp
//
// Builds the stored form of the message table and the password dialog
// template and writes it as C++ for the stub and the host core. The streams
// are raw deflate, the smallest that zlib finds, and are checked by inflating
// them again before anything is written. --message replaces one text (for a
// translated table: its bytes are taken as they are, in the OEM code page).
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tools/msggen/msggen.h"

namespace {

constexpr size_t kMessageStreamOffset = (kMessageCount + 1) * 4 + 4;

[[noreturn]] void Fail(const std::string& why) {
  std::fprintf(stderr, "arkivo-msggen: %s\n", why.c_str());
  std::exit(1);
}

bool RawDeflate(const Bytes& input, int level, int mem_level, int strategy, Bytes& out) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, mem_level, strategy) != Z_OK) return false;
  out.assign(deflateBound(&z, uLong(input.size())) + 16, 0);
  z.next_in = const_cast<Bytef*>(input.data());
  z.avail_in = uInt(input.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

// Every level, memory level and strategy; the first of the smallest wins,
// so the output is the same on every run.
Bytes SmallestRawDeflate(const Bytes& input) {
  static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  Bytes best, candidate;
  for (int strategy : strategies)
    for (int level = 9; level >= 1; level--)
      for (int mem_level = 9; mem_level >= 1; mem_level--)
        if (RawDeflate(input, level, mem_level, strategy, candidate) &&
            (best.empty() || candidate.size() < best.size()))
          best = candidate;
  if (best.empty()) Fail("zlib could not compress the table");
  return best;
}

// The stream must inflate to exactly `expected` and end on its last byte.
void CheckStream(const char* name, const Bytes& stream, const Bytes& expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) Fail("zlib inflateInit2 failed");
  Bytes out(expected.size() + 64, 0xFF);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = uInt(stream.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  int rc = inflate(&z, Z_FINISH);
  size_t produced = z.total_out;
  unsigned left = z.avail_in;
  inflateEnd(&z);
  if (rc != Z_STREAM_END || left != 0 || produced != expected.size() ||
      std::memcmp(out.data(), expected.data(), produced) != 0)
    Fail(std::string("the ") + name + " stream does not inflate back to its input");
}

void PutLong(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}

std::string Hex(const Bytes& b) {
  std::ostringstream s;
  char cell[8];
  for (size_t i = 0; i < b.size(); i++) {
    std::snprintf(cell, sizeof cell, "0x%02x,", b[i]);
    s << (i % 16 == 0 ? "\n    " : " ") << cell;
  }
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> texts = MessageTexts();
  const char* output = nullptr;
  for (int i = 1; i < argc; i++) {
    if (std::strcmp(argv[i], "--message") == 0 && i + 2 < argc) {
      char* end = nullptr;
      long n = std::strtol(argv[i + 1], &end, 10);
      if (*argv[i + 1] == 0 || *end != 0 || n < 0 || n >= kMessageCount)
        Fail(std::string("no message number ") + argv[i + 1]);
      texts[size_t(n)] = argv[i + 2];
      i += 2;
    } else if (argv[i][0] == '-' || output) {
      Fail("usage: arkivo-msggen [--message N TEXT]... OUTPUT.cpp");
    } else {
      output = argv[i];
    }
  }
  if (!output) Fail("usage: arkivo-msggen [--message N TEXT]... OUTPUT.cpp");

  Bytes main_template = MainDialogTemplate();
  Bytes password_template = PasswordDialogTemplate();
  if (main_template.size() != kMainTemplateSize || password_template.size() != kPasswordTemplateSize)
    Fail("a dialog template has the wrong size");

  // The inflated table: the texts with their NULs, the template, 8 zeros.
  Bytes table;
  std::vector<uint32_t> offsets;
  for (const std::string& text : texts) {
    if (text.find('\0') != std::string::npos) Fail("a text holds a NUL");
    offsets.push_back(uint32_t(table.size()));
    table.insert(table.end(), text.begin(), text.end());
    table.push_back(0);
  }
  uint32_t template_offset = uint32_t(table.size());
  offsets.push_back(template_offset);
  table.insert(table.end(), main_template.begin(), main_template.end());
  table.resize(table.size() + kTemplateTail, 0);
  if (table.size() > kTableLimit)
    Fail("the inflated table has " + std::to_string(table.size()) + " bytes; at most " +
         std::to_string(kTableLimit) + " fit");
  if (template_offset + kTemplateCopySize > kTableSize)
    Fail("the texts take " + std::to_string(template_offset) +
         " bytes; the template's 1024-byte copy must end within " + std::to_string(kTableSize));

  Bytes password = password_template;
  password.resize(password.size() + kTemplateTail, 0);

  Bytes message_stream = SmallestRawDeflate(table);
  Bytes password_stream = SmallestRawDeflate(password);
  CheckStream("message", message_stream, table);
  CheckStream("password", password_stream, password);

  // The stored form, in the order the stub reads it.
  Bytes stored(kMessageStreamOffset, 0);
  for (size_t i = 0; i < offsets.size(); i++) PutLong(stored, 4 * i, offsets[i]);
  stored.insert(stored.end(), message_stream.begin(), message_stream.end());
  while (stored.size() % 4) stored.push_back(0);
  size_t password_offset = stored.size();
  stored.insert(stored.end(), password_stream.begin(), password_stream.end());
  // The CRC covers the bytes and then the four lengths, as the stub checks them.
  Bytes lengths(16, 0);
  PutLong(lengths, 0, uint32_t(stored.size()));
  PutLong(lengths, 4, uint32_t(message_stream.size()));
  PutLong(lengths, 8, uint32_t(password_offset));
  PutLong(lengths, 12, uint32_t(password_stream.size()));
  uLong crc = crc32(0, stored.data(), uInt(stored.size()));
  crc = crc32(crc, lengths.data(), uInt(lengths.size()));

  std::ostringstream cpp;
  cpp << "// Generated by arkivo-msggen: the stored message table and password template.\n"
         "#include \"startup/messages.h\"\n\n"
         "// Offset table, zero word, message stream, zero fill, password stream.\n"
         "alignas(4) static const uint8_t stored_messages["
      << stored.size() << "] = {" << Hex(stored) << "\n};\n\n"
      << "extern const MessageStore embedded_messages = {\n"
      << "    stored_messages, " << stored.size() << ", " << message_stream.size() << ", "
      << password_offset << ", " << password_stream.size() << ", 0x" << std::hex << crc
      << std::dec << "u};\n";

  std::string path = output;
  // Two builds may run the generator at once: each writes its own file, and
  // the renames leave one whole output.
  std::string temporary = path + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << cpp.str();
    if (!file.flush()) {
      std::remove(temporary.c_str());
      Fail("cannot write " + temporary);
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    Fail("cannot write " + path);
  }
  std::printf(
      "arkivo-msggen: message stream %zu bytes (inflates to %zu, template at %u), "
      "password stream %zu bytes (inflates to %zu)\n",
      message_stream.size(), table.size(), template_offset, password_stream.size(),
      password.size());
  return 0;
}
