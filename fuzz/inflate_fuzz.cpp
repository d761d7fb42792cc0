// libFuzzer target for the deflate decoder. Each input is a raw deflate
// stream: when zlib accepts it, the decoder must too, with the same bytes, in
// memory mode and as a member read in 2048-byte chunks from a file (CRC and
// length checked there). When zlib rejects it (bad data, a distance too far
// back, an early end), the decoder must reject it too. Whatever zlib thinks,
// the decoder must not crash, hang or write beyond the bound of its output.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>
#include <zlib.h>

#include <vector>

#include "archive/crc.h"
#include "archive/spanned.h"
#include "archive/state.h"
#include "inflate/inflate.h"
#include "platform/host/host.h"
#include "startup/image.h"
#include "startup/messages.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

// What the decoder's path needs from parts that do not take part here.
HWND main_dialog;
char* message_buffer;
char executable_path[EXECUTABLE_PATH_SIZE] = "fuzz";
const char* MessageText(int) { return "message %s"; }
bool CheckForAbort() { return false; }
void UpdateMeter() {}
void NextDisk(int) { abort(); }

static const size_t kZlibLimit = 64u << 20;

// zlib's verdict: true with its output when the stream reaches its end;
// `judged` false when it stopped at the output limit instead.
static bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out,
                        bool* judged) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) abort();
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = (uInt)size;
  out->clear();
  static uint8_t chunk[1 << 16];
  int r;
  do {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    r = inflate(&z, Z_NO_FLUSH);
    out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
  } while (r == Z_OK && out->size() < kZlibLimit);
  inflateEnd(&z);
  *judged = r != Z_OK;
  return r == Z_STREAM_END;
}

static int member_fd = -1;

static bool SetUp() {
  HostReset();
  BuildCrcTable();
  message_buffer = static_cast<char*>(LocalAlloc(LPTR, MESSAGE_BUFFER_SIZE));
  window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
  input_buffer = static_cast<uint8_t*>(LocalAlloc(LPTR, IO_BUFFER_SIZE));
  output_buffer = static_cast<uint8_t*>(LocalAlloc(LPTR, IO_BUFFER_SIZE));
  member_fd = memfd_create("member", 0);
  return message_buffer && window && input_buffer && output_buffer && member_fd >= 0;
}

// Allocated at the exact bound, so that the sanitizer sees any byte beyond.
static size_t OutputBound(size_t size) { return size * 8 / 2 * 258 + 65536; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = SetUp();
  if (!ready) abort();
  std::vector<uint8_t> expected;
  bool judged;
  bool accepted = ZlibInflate(data, size, &expected, &judged);
  if (accepted && expected.size() >= kZlibLimit) return 0;

  size_t bound = OutputBound(size);
  uint8_t* block = static_cast<uint8_t*>(malloc(bound));
  compressed_remaining = 0;
  input_cursor = data;
  input_count = (int32_t)size;
  output_cursor = block;
  output_count = 0;
  memory_mode = true;
  int result = InflateStream();
  memory_mode = false;
  size_t produced = (size_t)(output_cursor - block);
  if (produced > bound) abort();
  if (accepted && (result != 0 || produced != expected.size() ||
                   (produced && memcmp(block, expected.data(), produced) != 0))) {
    fprintf(stderr, "memory mode: result %d, %zu bytes; zlib: %zu bytes\n", result, produced,
            expected.size());
    abort();
  }
  if (!accepted && judged && result == 0) {
    fprintf(stderr, "memory mode: accepted a stream zlib rejects (%zu bytes)\n", produced);
    abort();
  }
  free(block);

  // As a member: chunked reads, the CRC and writes to /dev/null.
  if (ftruncate(member_fd, 0) != 0 || pwrite(member_fd, data, size, 0) != (ssize_t)size) abort();
  lseek(member_fd, 0, SEEK_SET);
  archive_file = HostHandleForDescriptor(member_fd);
  output_file = _lopen("Z:\\dev\\null", OF_WRITE);
  compressed_remaining = (uint32_t)size;
  running_crc = 0xFFFFFFFFu;
  input_count = 0;
  output_count = 0;
  output_cursor = output_buffer;
  bytes_written = last_meter_update = 0;
  result = InflateStream();
  uint64_t length = (uint64_t)bytes_written + (uint32_t)output_count;
  UpdateCrc(output_buffer, (uint32_t)output_count);
  _lclose(archive_file);
  _lclose(output_file);
  archive_file = output_file = 0;
  if (accepted) {
    uint32_t crc = (uint32_t)crc32(0, expected.data(), (uInt)expected.size());
    if (result != 0 || length != expected.size() || ~running_crc != crc) {
      fprintf(stderr, "member: result %d, %llu bytes; zlib: %zu bytes\n", result,
              (unsigned long long)length, expected.size());
      abort();
    }
  } else if (judged && result == 0) {
    fprintf(stderr, "member: accepted a stream zlib rejects\n");
    abort();
  }
  return 0;
}
