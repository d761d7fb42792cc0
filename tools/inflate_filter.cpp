// arkivo-inflate: the stub's deflate decoder as a filter. Raw deflate from a
// file (or stdin) to stdout, through the same byte source, output buffer and
// flush as an archive member, CRC included.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/crc.h"
#include "archive/state.h"
#include "inflate/inflate.h"
#include "platform/host/host.h"
#include "startup/messages.h"
#include "startup/startup.h"

static const char* program = "arkivo-inflate";

// Exit statuses: the decoder's result (0, 1, 2), or 3 when the filter itself
// could not do its work (usage, files, a fatal read or write error).
#define EXIT_TROUBLE 3

static int Fail(const char* text) {
  fprintf(stderr, "%s: %s\n", program, text);
  return EXIT_TROUBLE;
}

// stdin may be a pipe: its bytes go to a temporary file first, so that the
// member-sized reads see a known length.
static int OpenInput(const char* path, uint32_t* length) {
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : dup(0);
  if (fd < 0) return -1;
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    off_t at = lseek(fd, 0, SEEK_CUR);
    off_t size = st.st_size - (at > 0 ? at : 0);
    if (size > 0xFFFFFFFFLL) {
      close(fd);
      errno = EFBIG;
      return -1;
    }
    *length = (uint32_t)size;
    return fd;
  }
  FILE* spool = tmpfile();
  if (!spool) {
    close(fd);
    return -1;
  }
  char chunk[65536];
  uint64_t total = 0;
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) {
    if (fwrite(chunk, 1, (size_t)n, spool) != (size_t)n) break;
    total += (uint64_t)n;
  }
  close(fd);
  if (n != 0 || fflush(spool) != 0 || total > 0xFFFFFFFFu) {
    if (total > 0xFFFFFFFFu) errno = EFBIG;
    fclose(spool);
    return -1;
  }
  int spooled = dup(fileno(spool));
  fclose(spool);
  if (spooled >= 0) lseek(spooled, 0, SEEK_SET);
  *length = (uint32_t)total;
  return spooled;
}

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && (!strcmp(argv[1], "-h") || !strcmp(argv[1], "--help")))) {
    fprintf(stderr, "usage: %s [FILE]  (raw deflate from FILE or stdin to stdout)\n", program);
    return argc > 2 ? EXIT_TROUBLE : 0;
  }
  const char* path = argc == 2 && strcmp(argv[1], "-") != 0 ? argv[1] : nullptr;
  HostReset();

  uint32_t length = 0;
  int fd = OpenInput(path, &length);
  if (fd < 0) {
    fprintf(stderr, "%s: %s: %s\n", program, path ? path : "stdin", strerror(errno));
    return EXIT_TROUBLE;
  }
  // As start-up sets the state up, with stdout as the member's output file.
  BuildCrcTable();
  message_buffer = static_cast<char*>(LocalAlloc(LPTR, MESSAGE_BUFFER_SIZE));
  window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
  AllocateDecodingBuffers();
  if (!message_buffer || !window || !input_buffer || !output_buffer) return Fail("out of memory");
  CopyText(executable_path, path ? path : "stdin", EXECUTABLE_PATH_SIZE);
  CopyText(output_name, "stdout", MEMBER_PATH_SIZE);
  archive_file = HostHandleForDescriptor(fd);
  close(fd);
  output_file = HostHandleForDescriptor(1);
  if (archive_file == HFILE_ERROR || output_file == HFILE_ERROR) return Fail("no file handle");

  AbortPoint abort_point;
  if (ARM_ABORT_POINT(abort_point)) {
    // A fatal error showed its box (recorded, not printed): pass its text on.
    const std::vector<HostBox>& boxes = HostBoxes();
    const char* text = boxes.empty() || boxes.back().text.empty() ? "stopped by a fatal error"
                                                                   : boxes.back().text.c_str();
    fprintf(stderr, "%s: %s\n", program, text);
    return EXIT_TROUBLE;
  }
  DecodeMessageTable();

  compressed_remaining = length;
  encrypted_flag = false;
  running_crc = 0xFFFFFFFFu;
  input_count = 0;
  output_count = 0;
  output_cursor = output_buffer;
  int result = InflateStream();
  FinishOutput();
  DisarmAbortPoint(abort_point);
  if (result == 1) return fprintf(stderr, "%s: bad deflate data\n", program), 1;
  if (result == 2) return fprintf(stderr, "%s: bad deflate data (invalid block or code)\n", program), 2;
  return 0;
}
