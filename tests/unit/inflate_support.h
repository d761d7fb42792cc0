// Shared by the decoder and stream tests: the extraction state set up as
// start-up leaves it, raw deflate from zlib, hand-made bit streams, and the
// two ways the decoder runs (memory mode, and a member read from a file).
#pragma once
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/state.h"
#include "inflate/inflate.h"
#include "platform/host/host.h"
#include "startup/messages.h"
#include "startup/startup.h"

typedef std::vector<uint8_t> Bytes;

// Runs `body` under an abort point of its own: 0 when it returned, else the
// code of the jump that ended it.
template <class Body>
int CatchAbort(Body body) {
  AbortPoint ap;
  int code = ARM_ABORT_POINT(ap);
  if (code == 0) body();
  DisarmAbortPoint(ap);
  return code;
}

// The blocks start-up allocates, once per test process; the message table
// too, so that fatal errors carry their real texts.
inline void SetUpExtractionState() {
  HostReset();
  BuildCrcTable();
  if (!message_buffer) message_buffer = static_cast<char*>(LocalAlloc(LPTR, MESSAGE_BUFFER_SIZE));
  if (!window) window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
  if (!input_buffer || !output_buffer) AllocateDecodingBuffers();
  if (!message_table) CatchAbort([] { DecodeMessageTable(); });
  memory_mode = false;
  encrypted_flag = false;
  spanned = false;
  compressed_remaining = 0;
  input_count = 0;
  output_count = 0;
  output_cursor = output_buffer;
  gathered_count = 0;
  bytes_written = last_meter_update = 0;
}

inline Bytes Deflate(const Bytes& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY,
                     int window_bits = 15, int mem_level = 8) {
  z_stream z = {};
  if (deflateInit2(&z, level, Z_DEFLATED, -window_bits, mem_level, strategy) != Z_OK) abort();
  Bytes out(deflateBound(&z, (uLong)data.size()) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// zlib's verdict on a raw stream: true with its output when it reaches the end.
inline bool ZlibInflate(const Bytes& in, Bytes* out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) abort();
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = (uInt)in.size();
  out->clear();
  uint8_t chunk[65536];
  int r;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (r == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  inflateEnd(&z);
  return r == Z_STREAM_END;
}

// No stream puts out more than 258 bytes for two bits, or one byte per stored byte.
inline size_t OutputBound(size_t input_length) { return input_length * 8 / 2 * 258 + 65536; }

// Memory mode, as start-up inflates its resources, into a block of
// `capacity` bytes (by default the bound of any stream of that length).
inline int InflateInMemory(const Bytes& in, Bytes* out, size_t capacity = 0) {
  out->assign(capacity ? capacity : OutputBound(in.size()), 0);
  compressed_remaining = 0;
  input_cursor = in.data();
  input_count = (int32_t)in.size();
  output_cursor = out->data();
  output_count = 0;
  memory_mode = true;
  int result = InflateStream();
  memory_mode = false;
  out->resize((size_t)(output_cursor - out->data()));
  input_cursor = nullptr;
  output_cursor = output_buffer;
  return result;
}

// A host file in a fresh temporary folder, and its Windows name for _lopen.
struct TempFile {
  std::string folder, host_path, windows_path;
  explicit TempFile(const char* name) {
    char pattern[] = "/tmp/arkivo-unit-XXXXXX";
    folder = mkdtemp(pattern);
    host_path = folder + "/" + name;
    windows_path = HostPathToWindows(host_path);
  }
  ~TempFile() {
    unlink(host_path.c_str());
    rmdir(folder.c_str());
  }
  void Write(const Bytes& data) const {
    FILE* f = fopen(host_path.c_str(), "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
  }
  Bytes Read() const {
    Bytes data;
    FILE* f = fopen(host_path.c_str(), "rb");
    if (!f) return data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data.insert(data.end(), chunk, chunk + n);
    fclose(f);
    return data;
  }
};

// As a deflated member: 2048-byte reads of `in` from a file, the output
// through FlushOutput into a file, then the last partial buffer and what has
// gathered written. Returns the decoder's result; the CRC is left in running_crc.
inline int InflateAsMember(const Bytes& in, Bytes* out) {
  TempFile source("member.bin"), target("out.bin");
  source.Write(in);
  archive_file = _lopen(source.windows_path.c_str(), OF_READ | OF_SHARE_DENY_WRITE);
  output_file = _lcreat(target.windows_path.c_str(), 0);
  CopyText(output_name, target.windows_path.c_str(), MEMBER_PATH_SIZE);
  compressed_remaining = (uint32_t)in.size();
  running_crc = 0xFFFFFFFFu;
  input_count = 0;
  output_count = 0;
  output_cursor = output_buffer;
  int result = InflateStream();
  FinishOutput();
  running_crc = ~running_crc;
  _lclose(archive_file);
  _lclose(output_file);
  archive_file = output_file = 0;
  *out = target.Read();
  return result;
}

// Deflate's bit order: fields from the least significant bit up, Huffman
// codes from their most significant bit.
struct BitWriter {
  Bytes bytes;
  unsigned used = 0;  // bits used in the last byte
  void Bits(unsigned value, unsigned n) {
    for (unsigned i = 0; i < n; i++) {
      if (used == 0) bytes.push_back(0);
      if (i < 32 && ((value >> i) & 1)) bytes.back() |= (uint8_t)(1u << used);
      used = (used + 1) & 7;
    }
  }
  void Code(unsigned code, unsigned length) {
    for (unsigned i = length; i-- > 0;) Bits((code >> i) & 1, 1);
  }
  void AlignToByte() { used = 0; }
  // The fixed literal/length code of RFC 1951.
  void FixedSymbol(unsigned symbol) {
    if (symbol < 144)
      Code(0x30 + symbol, 8);
    else if (symbol < 256)
      Code(0x190 + symbol - 144, 9);
    else if (symbol < 280)
      Code(symbol - 256, 7);
    else
      Code(0xC0 + symbol - 280, 8);
  }
};

// The canonical codes of a set of lengths.
inline std::vector<unsigned> CanonicalCodes(const std::vector<unsigned>& lengths) {
  unsigned counts[17] = {}, next[17] = {};
  for (unsigned l : lengths) counts[l]++;
  counts[0] = 0;
  unsigned code = 0;
  for (unsigned l = 1; l <= 16; l++) {
    code = (code + counts[l - 1]) << 1;
    next[l] = code;
  }
  std::vector<unsigned> codes(lengths.size());
  for (size_t i = 0; i < lengths.size(); i++)
    if (lengths[i]) codes[i] = next[lengths[i]]++;
  return codes;
}
