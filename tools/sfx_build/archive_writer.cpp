// The archive as it goes into the image, and the progress shown meanwhile.
#include <stdio.h>

#include "tools/sfx_build/builder.h"

// The stub positions its file with 32-bit signed offsets.
#define IMAGE_LIMIT 0x7FFFFFFFu

// Every archive byte goes through here: local headers, data, directory and end record. The limit
// is checked before writing, so nothing past it ever reaches the file. at_ is absolute in the
// image, so the stub's bytes ahead of the archive count towards it too.
void ArchiveWriter::Write(const void* data, size_t n) {
  if (at_ + n > IMAGE_LIMIT) Fail("the self-extractor would be larger than 2 GB, more than the stub can read");
  out_.WriteAt(at_, data, n);
  at_ += n;
}

ArchiveResult ArchiveWriter::Finish(const Bytes& comment) {
  // The end record keeps the member count in 16-bit fields, so 65536 members would wrap to 0
  // there.
  if (entries > 0xFFFF) Fail("more than 65535 members");
  // Taken before the directory is written, because the end record stores where the directory
  // starts.
  uint64_t directory = at_;
  Write(central);
  ArchiveResult r;
  // end_record points at the record's start and end is set after the comment, so a caller can read
  // the record and comment back as one span, as EncryptedArchive does.
  r.end_record = at_;
  Bytes end;
  AppendLong(end, 0x06054B50u);
  // Both disk numbers are 0 and both member counts are equal, so the archive is always a single
  // piece.
  AppendWord(end, 0);
  AppendWord(end, 0);
  AppendWord(end, (uint16_t)entries);
  AppendWord(end, (uint16_t)entries);
  AppendLong(end, (uint32_t)central.size());
  AppendLong(end, (uint32_t)directory);
  AppendWord(end, (uint16_t)comment.size());
  end.insert(end.end(), comment.begin(), comment.end());
  Write(end);
  r.end = at_;
  r.members = entries;
  return r;
}

static void Size(char* text, size_t room, uint64_t bytes) {
  // Up to 9999 bytes the plain count is shown, then 1000-based units with one decimal: 123456
  // gives "123.5 KB" and 25000000 gives "25.0 MB".
  if (bytes < 10000)
    snprintf(text, room, "%llu B", (unsigned long long)bytes);
  else if (bytes < 10000000)
    snprintf(text, room, "%.1f KB", bytes / 1e3);
  else
    snprintf(text, room, "%.1f MB", bytes / 1e6);
}

// At most ten lines a second, rewritten in place.
void Progress::Update(bool final_update) {
  if (!show) return;
  double now = Seconds();
  // A non-final update within 0.1 s of the last one shown is dropped; a final update always
  // prints, so the line ends with the true totals.
  if (!final_update && now - last_shown < 0.1) return;
  last_shown = now;
  const int width = 30;
  // Bytes give the fraction when their total is known, otherwise files, and with neither the bar
  // is full. For example, 3 MB of 4 MB gives 0.75: 22 of 30 cells filled and 75%.
  double part = bytes_total ? (double)bytes_done / (double)bytes_total
                            : files_total ? (double)files_done / (double)files_total : 1.0;
  // Clamped so a done count above its total never fills past the bar or shows over 100%.
  if (part > 1) part = 1;
  char bar[width + 1];
  int filled = (int)(part * width);
  for (int i = 0; i < width; i++) bar[i] = i < filled ? '#' : '.';
  bar[width] = 0;
  char done[32], total[32];
  Size(done, sizeof done, bytes_done);
  Size(total, sizeof total, bytes_total);
  // The leading \r returns to the start of the line, so each update overwrites the last one; only
  // the final update adds the newline that keeps it.
  fprintf(stderr, "\r%llu/%llu files  %s/%s  [%s] %3d%%%s", (unsigned long long)files_done,
          (unsigned long long)files_total, done, total, bar, (int)(part * 100), final_update ? "\n" : "");
  fflush(stderr);
}

void PrintSummary(const std::string& name, const ArchiveResult& archive, uint64_t bytes_out,
                  const std::string& where, double started) {
  // The percentage is output over input, and 0 when there was no input; where is printed right
  // after the output byte count.
  printf("%s: %llu members, %llu bytes in, %llu bytes out%s (%.1f%%), %.2f s\n", name.c_str(),
         (unsigned long long)archive.members, (unsigned long long)archive.input_bytes,
         (unsigned long long)bytes_out, where.c_str(),
         archive.input_bytes ? 100.0 * (double)bytes_out / (double)archive.input_bytes : 0.0,
         Seconds() - started);
}
