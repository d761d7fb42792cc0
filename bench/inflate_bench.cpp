// Inflate benchmark: our decoder against zlib and libdeflate, side by side on
// the same data in one run. Three corpora made from what the machine has
// (text, binaries, and a highly repetitive generated one), compressed as raw
// deflate with zlib level 6. Every decoder's output is checked. Not pass/fail.
#include <dirent.h>
#include <libdeflate.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "archive/crc.h"
#include "archive/state.h"
#include "inflate/inflate.h"
#include "platform/host/host.h"
#include "startup/startup.h"

typedef std::vector<uint8_t> Bytes;

// Every corpus is exactly 16u << 20 = 16,777,216 bytes when the machine has enough data:
// GatherCorpus stops at this size and RepetitiveCorpus cuts back to it.
static const size_t kCorpusBytes = 16u << 20;

// Walks into subfolders down to depth 8 and skips names that begin with '.', which drops hidden
// files as well as "." and "..". The sort gives the same file order on every run.
static void CollectFiles(const std::string& folder, std::vector<std::string>* out, int depth) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  closedir(dir);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = folder + "/" + name;
    struct stat st;
    // lstat does not follow links, so a symbolic link is neither a folder nor a regular file here.
    // Links are therefore never collected or walked into. Empty files are skipped as well.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth < 8)
      CollectFiles(path, out, depth + 1);
    else if (S_ISREG(st.st_mode) && st.st_size > 0)
      out->push_back(path);
  }
}

// Appends to `data` in 64 KiB reads until fread returns 0. False only when the file cannot be
// opened.
static bool ReadFile(const std::string& path, Bytes* data) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) data->insert(data->end(), chunk, chunk + n);
  fclose(f);
  return true;
}

// Files from the folders, in a fixed order, whose first bytes pass `keep`.
static Bytes GatherCorpus(const std::vector<const char*>& folders,
                          const std::function<bool(const std::string&, const Bytes&)>& keep) {
  Bytes corpus;
  for (const char* folder : folders) {
    std::vector<std::string> files;
    CollectFiles(folder, &files, 0);
    for (const std::string& path : files) {
      // The size test comes before each read, so a full corpus reads no more files, though later
      // folders are still listed.
      if (corpus.size() >= kCorpusBytes) break;
      Bytes data;
      if (!ReadFile(path, &data) || !keep(path, data)) continue;
      // The last file is cut to the room left. With 100 bytes of room, a 4096-byte file adds only
      // its first 100.
      size_t room = kCorpusBytes - corpus.size();
      corpus.insert(corpus.end(), data.begin(), data.begin() + (ptrdiff_t)std::min(room, data.size()));
    }
  }
  return corpus;
}

static bool LooksLikeText(const std::string& path, const Bytes& data) {
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? "" : path.substr(dot);
  if (ext != ".h" && ext != ".txt" && ext != ".html" && ext != ".py" && ext != ".pm" &&
      path.find("copyright") == std::string::npos)
    return false;
  for (size_t i = 0; i < std::min<size_t>(data.size(), 4096); i++)
    if (data[i] == 0) return false;
  return true;
}

static bool IsElf(const std::string&, const Bytes& data) {
  // Needs more than 4 bytes, so a file of exactly the four magic bytes is rejected.
  return data.size() > 4 && !memcmp(data.data(), "\x7f" "ELF", 4);
}

// Log-like lines from a small vocabulary: long matches at short distances.
static Bytes RepetitiveCorpus() {
  // INFO is listed three times, so it is picked for about 3 lines in 5.
  static const char* levels[] = {"INFO", "INFO", "INFO", "WARN", "DEBUG"};
  static const char* paths[] = {"/index.html", "/api/v1/items", "/static/app.js", "/login"};
  Bytes out;
  uint32_t seed = 12345;
  char line[256];
  for (unsigned i = 0; out.size() < kCorpusBytes; i++) {
    // A linear congruential step from a fixed seed, so the corpus is identical on every run. Level
    // and path come from different bit ranges of the same seed.
    seed = seed * 1103515245u + 12345u;
    int n = snprintf(line, sizeof line,
                     "2024-03-01 12:%02u:%02u %s request GET %s status=200 bytes=%u\n",
                     (i / 60) % 60, i % 60, levels[(seed >> 16) % 5], paths[(seed >> 20) % 4],
                     1000 + (seed >> 24) % 8);
    out.insert(out.end(), line, line + n);
    if (i % 97 == 0) out.insert(out.end(), 300, (uint8_t)'=');
  }
  // The loop overshoots by up to one line plus 300 bytes; this trims the corpus to exactly
  // kCorpusBytes.
  out.resize(kCorpusBytes);
  return out;
}

static Bytes DeflateRaw(const Bytes& data, int level) {
  z_stream z = {};
  // Window bits of -15 make raw deflate with no zlib header or trailer. Memory level 8 is zlib's
  // default.
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The buffer is sized by deflateBound, so the single Z_FINISH call below has room to finish the
  // stream. The output is then shrunk to total_out.
  Bytes out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = (uInt)data.size();
  z.next_out = out.data();
  z.avail_out = (uInt)out.size();
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// ---- the decoders ---------------------------------------------------------

// Memory mode, as the stub inflates its own resources.
static bool OursMemory(const Bytes& in, Bytes* out) {
  // Sets the globals InflateStream reads in memory mode: the whole packed buffer as input, output
  // written straight into `out`. Success also needs the output to fill `out` exactly.
  input_cursor = in.data();
  input_count = (int32_t)in.size();
  compressed_remaining = 0;
  output_cursor = out->data();
  output_count = 0;
  memory_mode = true;
  int result = InflateStream();
  // Cleared again so that OursMember, which reads from a file, is not run in memory mode.
  memory_mode = false;
  return result == 0 && (size_t)(output_cursor - out->data()) == out->size();
}

// The member path: 2048-byte reads from a file, CRC and 2048-byte writes.
static std::string member_path_file;
// Ignores its arguments. It decodes the packed file that main wrote at member_path_file, taking
// the compressed length from that file's host size.
static bool OursMember(const Bytes&, Bytes*) {
  archive_file = _lopen(member_path_file.c_str(), OF_READ);
  output_file = _lopen("Z:\\dev\\null", OF_WRITE);
  struct stat st;
  std::string host_path;
  HostPathFromWindows(member_path_file.c_str(), &host_path);
  stat(host_path.c_str(), &st);
  compressed_remaining = (uint32_t)st.st_size;
  // The CRC starts from all ones, as CRC-32 does.
  running_crc = 0xFFFFFFFFu;
  input_count = 0;
  output_count = 0;
  output_cursor = output_buffer;
  bytes_written = last_meter_update = 0;
  int result = InflateStream();
  // Writes what is still in output_buffer before the handles are closed.
  FinishOutput();
  _lclose(archive_file);
  _lclose(output_file);
  archive_file = output_file = 0;
  return result == 0;
}

static bool Zlib(const Bytes& in, Bytes* out) {
  z_stream z = {};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in.data());
  z.avail_in = (uInt)in.size();
  z.next_out = out->data();
  z.avail_out = (uInt)out->size();
  // A single Z_FINISH call is enough because `out` already has the full expected size.
  int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return r == Z_STREAM_END && z.total_out == out->size();
}

// Allocated once in main and reused by every call.
static libdeflate_decompressor* libdeflate;
static bool Libdeflate(const Bytes& in, Bytes* out) {
  size_t n = 0;
  return libdeflate_deflate_decompress(libdeflate, in.data(), in.size(), out->data(), out->size(),
                                       &n) == LIBDEFLATE_SUCCESS &&
         n == out->size();
}

typedef bool (*Decoder)(const Bytes&, Bytes*);

// The thread's CPU time: on a machine shared with other work, wall time
// measures the neighbours as much as the decoder.
static double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return (double)t.tv_sec + t.tv_nsec / 1e9;
}

// Best of several rounds, each decoder ~0.15 s of CPU per round, taking turns
// so that a busy machine slows them alike. MB/s of uncompressed output; -1 when
// a decoder got the data wrong.
static std::vector<double> Measure(const std::vector<Decoder>& decoders,
                                   const std::vector<bool>& check, const Bytes& in,
                                   const Bytes& expected) {
  Bytes out(expected.size());
  std::vector<double> best(decoders.size(), 0);
  for (size_t i = 0; i < decoders.size(); i++) {
    std::fill(out.begin(), out.end(), 0);
    // A first pass checks correctness: each decoder decodes once into a zeroed buffer, so bytes
    // left by the previous decoder cannot pass as its output. A failure or a mismatch marks it -1,
    // and it is not timed.
    if (!decoders[i](in, &out) || (check[i] && out != expected)) best[i] = -1;
  }
  // A value that atoi reads as 0 means no rounds, leaving every passing decoder at 0.
  int rounds = getenv("ARKIVO_BENCH_ROUNDS") ? atoi(getenv("ARKIVO_BENCH_ROUNDS")) : 5;
  for (int round = 0; round < rounds; round++)
    for (size_t i = 0; i < decoders.size(); i++) {
      if (best[i] < 0) continue;
      double start = CpuSeconds();
      int runs = 0;
      double seconds;
      do {
        decoders[i](in, &out);
        runs++;
        seconds = CpuSeconds() - start;
      } while (seconds < 0.15);
      // Example: 16,777,216 bytes × 20 runs in 0.16 s gives about 2097 MB/s. The best round is
      // kept.
      best[i] = std::max(best[i], (double)expected.size() * runs / seconds / 1e6);
    }
  return best;
}

// Options, for profiling one decoder on one corpus under perf:
//   --corpus NAME   only this corpus (text, binary, repetitive)
//   --only NAME     only this decoder (ours-mem, ours-file, zlib, libdeflate)
int main(int argc, char** argv) {
  const char* only_corpus = nullptr;
  const char* only_decoder = nullptr;
  // Options are read in pairs. A last option without a value, or an unknown one, is ignored.
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!strcmp(argv[i], "--corpus")) only_corpus = argv[i + 1];
    if (!strcmp(argv[i], "--only")) only_decoder = argv[i + 1];
  }
  HostReset();
  // Prepares what InflateStream uses before any decode: the CRC table for the member path, the
  // message buffer, the window and the decoding buffers.
  BuildCrcTable();
  message_buffer = static_cast<char*>(LocalAlloc(LPTR, MESSAGE_BUFFER_SIZE));
  window = static_cast<uint8_t*>(LocalAlloc(LPTR, WINDOW_BLOCK_SIZE));
  AllocateDecodingBuffers();
  libdeflate = libdeflate_alloc_decompressor();

  struct Corpus {
    const char* name;
    Bytes data;
  } corpora[] = {{"text", {}}, {"binary", {}}, {"repetitive", {}}};
  // Without --corpus, every corpus is wanted.
  auto wanted = [&](const char* name) { return !only_corpus || !strcmp(only_corpus, name); };
  if (wanted("text"))
    corpora[0].data =
        GatherCorpus({"/usr/include", "/usr/share/doc", "/usr/lib/python3"}, LooksLikeText);
  if (wanted("binary"))
    corpora[1].data = GatherCorpus({"/usr/bin", "/usr/lib/x86_64-linux-gnu"}, IsElf);
  if (wanted("repetitive")) corpora[2].data = RepetitiveCorpus();
  char temp_folder[] = "/tmp/arkivo-bench-XXXXXX";
  // mkdtemp replaces the XXXXXX with a unique name and creates the folder.
  if (!mkdtemp(temp_folder)) return 1;

  printf("%-11s %8s %8s  %10s %10s %10s %10s  %8s %8s\n", "corpus", "MB", "ratio", "ours-mem",
         "ours-file", "zlib", "libdeflate", "ours/zl", "ours/ld");
  int status = 0;
  const char* names[] = {"ours-mem", "ours-file", "zlib", "libdeflate"};
  std::vector<Decoder> decoders = {OursMemory, OursMember, Zlib, Libdeflate};
  // ours-file writes to the null device, so only its return value is checked.
  std::vector<bool> checked = {true, false, true, true};
  if (only_decoder) {
    for (size_t i = 0; i < decoders.size(); i++)
      if (!strcmp(names[i], only_decoder)) {
        // The lists shrink to the one named decoder. An unknown name leaves four, and the program
        // exits with 2.
        decoders = {decoders[i]};
        checked = {checked[i]};
      }
    if (decoders.size() != 1) return fprintf(stderr, "no decoder %s\n", only_decoder), 2;
  }
  for (Corpus& c : corpora) {
    if (!wanted(c.name)) continue;
    if (c.data.empty()) {
      printf("%-11s (nothing found on this machine)\n", c.name);
      continue;
    }
    Bytes packed = DeflateRaw(c.data, 6);
    std::string host_file = std::string(temp_folder) + "/" + c.name + ".raw";
    FILE* f = fopen(host_file.c_str(), "wb");
    fwrite(packed.data(), 1, packed.size(), f);
    fclose(f);
    // OursMember opens the packed file through this Windows form of its host path.
    member_path_file = HostPathToWindows(host_file);

    std::vector<double> r = Measure(decoders, checked, packed, c.data);
    for (double v : r)
      if (v < 0) status = 1;
    if (only_decoder) {
      printf("%-11s %s %.1f MB/s\n", c.name, only_decoder, r[0]);
      remove(host_file.c_str());
      continue;
    }
    printf("%-11s %8.1f %8.3f  %10.1f %10.1f %10.1f %10.1f  %8.2f %8.2f\n", c.name,
           c.data.size() / 1e6, (double)packed.size() / c.data.size(), r[0], r[1], r[2], r[3],
           r[0] / r[2], r[0] / r[3]);
    remove(host_file.c_str());
  }
  // The packed files have been removed by now, so the empty folder can go.
  rmdir(temp_folder);
  printf("MB/s of uncompressed output per CPU second of the thread, best of %d interleaved rounds;\n"
         "ours-mem: memory mode, ours-file: 2048-byte reads from a file, CRC-32 and writes to\n"
         "/dev/null, as an archive member (its system calls count too).\n",
         getenv("ARKIVO_BENCH_ROUNDS") ? atoi(getenv("ARKIVO_BENCH_ROUNDS")) : 5);
  if (status) printf("a decoder failed to reproduce the corpus\n");
  libdeflate_free_decompressor(libdeflate);
  return status;
}
