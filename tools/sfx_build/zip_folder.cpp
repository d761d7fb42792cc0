// Zipping a folder: one entry per folder (empty ones too) and per file, in
// name order. Files are cut into pieces of a fixed size that worker threads
// deflate with libdeflate while the main thread writes the finished ones in
// order; the pieces in flight are bounded in bytes, so memory stays bounded
// whatever the folder's size, and one slow piece does not hold up the others.
// A file of one piece is stored when deflating does not make it smaller; the
// pieces of a larger file are joined into one deflate stream.
//
// A file whose content is that of an earlier file (same size and SHA-256)
// is not compressed again: its member gets the earlier member's compressed
// bytes, read back from the output. The pieces do not depend on the thread
// count and libdeflate gives the same bytes for the same input, so the
// archive is the same whichever way a race between two copies goes.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "tools/sfx_build/builder.h"

#define ATTRIBUTE_FOLDER 0x10
#define ATTRIBUTE_ARCHIVE 0x20
#define NAME_LIMIT 200
#define FLAG_UTF8 0x0800
// Input bytes of the pieces taken and not yet written, all threads
// together; their output takes about as much again.
#define PIECES_BUDGET (12u << 20)
// At most this many pieces in flight, however small.
#define SLOTS 4096
// The compressors together: libdeflate's take 0.7 MB up to level 9 and
// 8.8 MB from level 10, where the near-optimal parser keeps its tables.
#define COMPRESSORS_BUDGET (28u << 20)
// Each piece starts a new deflate history: 2 MB pieces cost well under
// 0.1% of the size of one stream for the file.
#define PIECE_SIZE (2u << 20)
#define THREAD_LIMIT 32
#define COPY_CHUNK (1u << 20)

struct FolderEntry {
  std::string name;  // relative, '/' separated, folders ending in '/'
  bool folder;
  uint64_t size;
  int64_t modified;
};

struct Identity {
  uint64_t device, file;
};

// Walks `dir` in name order; `ancestors` guards against a link back up.
static void Collect(const std::string& root, const std::string& prefix, std::vector<FolderEntry>& entries,
                    std::vector<Identity>& ancestors) {
  std::string dir = prefix.empty() ? root : root + "/" + prefix.substr(0, prefix.size() - 1);
  std::vector<FolderItem> items = ListFolder(dir);
  std::sort(items.begin(), items.end(), [](const FolderItem& a, const FolderItem& b) { return a.name < b.name; });
  for (const FolderItem& item : items) {
    std::string name = prefix + item.name;
    if (item.folder) {
      for (const Identity& a : ancestors)
        if (a.device == item.identity[0] && a.file == item.identity[1])
          Fail("folder loop through a link at " + root + "/" + name);
      entries.push_back({name + "/", true, 0, item.modified});
      ancestors.push_back({item.identity[0], item.identity[1]});
      Collect(root, name + "/", entries, ancestors);
      ancestors.pop_back();
    } else {
      if (item.size >= 0xFFFFFFFFu) Fail("file too large for a ZIP archive without Zip64: " + root + "/" + name);
      entries.push_back({name, false, item.size, item.modified});
    }
  }
}

struct Piece {
  uint32_t entry;
  uint32_t index;  // within its file
  uint64_t offset;
  uint32_t length;
  bool whole;  // the file is this one piece
  bool last;
};

struct PieceResult {
  Bytes data;
  uint32_t crc = 0;
  bool stored = false;
  int64_t copy_of = -1;  // the file is a copy of this earlier entry: no data
  std::string error;
};

// What is known about a file that another file has the size of.
struct Twin {
  bool decided = false;
  int64_t copy_of = -1;
  // A file of several pieces is hashed whole before its pieces are
  // compressed; each piece is hashed again as it is compressed, so a file
  // changed in between cannot pass for the copy of another.
  std::vector<Digest256> pieces;
};

// Turns a complete deflate stream into one that goes on: its last block no
// longer final, an empty stored block behind it to reach a byte boundary.
// zlib finds where the last block starts and where it ends, and so inflates
// the piece once more as a check.
static bool ContinueStream(Bytes& data, size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  z.next_in = data.data();
  z.avail_in = (uInt)data.size();
  uint8_t scratch[65536];
  uint64_t last_header = 0, end = 0, produced = 0;
  bool found = false;
  for (;;) {
    z.next_out = scratch;
    z.avail_out = sizeof scratch;
    int r = inflate(&z, Z_BLOCK);
    produced += sizeof scratch - z.avail_out;
    if (r != Z_OK) break;
    if (z.data_type & 128) {
      uint64_t at = (uint64_t)(data.size() - z.avail_in) * 8 - (z.data_type & 7);
      if (z.data_type & 64) {
        end = at;
        found = true;
        break;
      }
      last_header = at;
    }
  }
  inflateEnd(&z);
  if (!found || produced != expected) return false;
  data[last_header / 8] &= (uint8_t)~(1u << (last_header % 8));
  data.resize((size_t)((end + 7) / 8));
  if (end % 8) data.back() &= (uint8_t)((1u << (end % 8)) - 1);
  // Three zero bits (not final, stored) fit in this byte or need the next.
  if (end % 8 == 0 || end % 8 > 5) data.push_back(0);
  for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) data.push_back(b);
  return true;
}

static Digest256 Hash(const uint8_t* data, size_t n) {
  Sha256 h;
  h.Update(data, n);
  return h.Final();
}

// Frees `input` as soon as it is done with: a piece holds at most its input
// and its output at once.
static void Compress(libdeflate_compressor* compressor, const std::string& path, const Piece& piece, Bytes& input,
                     PieceResult& r) {
  r.crc = (uint32_t)libdeflate_crc32(0, input.data(), input.size());
  r.data.resize(libdeflate_deflate_compress_bound(compressor, input.size()));
  size_t n = libdeflate_deflate_compress(compressor, input.data(), input.size(), r.data.data(), r.data.size());
  if (piece.whole && (n == 0 || n >= input.size())) {
    r.data.swap(input);
    r.stored = true;
    return;
  }
  if (n == 0) Fail("cannot deflate " + path);
  size_t length = input.size();
  Bytes().swap(input);
  r.data.resize(n);
  if (!piece.last && !ContinueStream(r.data, length)) Fail("cannot join the pieces of " + path);
  // Held until written: no larger than needed.
  if (r.data.size() < r.data.capacity() / 2) r.data.shrink_to_fit();
}

struct Pipeline {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Piece> pieces;
  std::vector<PieceResult> slots;
  std::vector<bool> ready;
  size_t next = 0, written = 0;
  uint64_t in_flight = 0;  // input bytes of pieces taken, not yet written
  bool stop = false;
  // Files that share their size with another one, by entry.
  std::map<uint32_t, Twin> twins;
  std::map<std::pair<uint64_t, Digest256>, uint32_t> contents;  // -> first entry compressed
  std::vector<std::thread> threads;

  ~Pipeline() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    for (std::thread& t : threads) t.join();
  }
};

// For the first piece of a file that has twins: its digest (the digest of
// its pieces' digests for a file of several pieces), looked up among those
// of the files before it. Returns the entry it copies, or -1.
static int64_t Decide(Pipeline& p, const std::string& path, const Piece& piece, uint64_t size, Bytes& input) {
  Digest256 digest;
  std::vector<Digest256> pieces;
  if (piece.whole) {
    digest = Hash(input.data(), input.size());
  } else {
    InFile in(path, "file");
    Sha256 whole;
    Bytes chunk(PIECE_SIZE);
    for (uint64_t offset = 0; offset < size; offset += PIECE_SIZE) {
      size_t n = (size_t)std::min<uint64_t>(PIECE_SIZE, size - offset);
      in.Read(offset, chunk.data(), n);
      pieces.push_back(Hash(chunk.data(), n));
      whole.Update(pieces.back().data(), pieces.back().size());
    }
    digest = whole.Final();
  }
  std::lock_guard<std::mutex> lock(p.mutex);
  Twin& twin = p.twins[piece.entry];
  auto [found, added] = p.contents.try_emplace({size, digest}, piece.entry);
  // The other file may come later and still be in work: then this one is
  // compressed too, and becomes the one that later copies refer to.
  if (!added && found->second < piece.entry) {
    twin.copy_of = found->second;
  } else {
    found->second = piece.entry;
    twin.pieces = std::move(pieces);
  }
  twin.decided = true;
  return twin.copy_of;
}

static void Process(Pipeline& p, libdeflate_compressor* compressor, const std::string& path, const Piece& piece,
                    uint64_t size, PieceResult& r) {
  Twin* twin = nullptr;
  {
    std::unique_lock<std::mutex> lock(p.mutex);
    auto t = p.twins.find(piece.entry);
    if (t != p.twins.end()) twin = &t->second;
    // A later piece waits for the first one's verdict, being worked on.
    if (twin && piece.index > 0) {
      p.changed.wait(lock, [&] { return p.stop || twin->decided; });
      if (p.stop) Fail("stopped");
      if (twin->copy_of >= 0) {
        r.copy_of = twin->copy_of;
        return;
      }
    }
  }
  Bytes input(piece.length);
  {
    InFile in(path, "file");
    in.Read(piece.offset, input.data(), input.size());
  }
  if (twin && piece.index == 0) {
    r.copy_of = Decide(p, path, piece, size, input);
    p.changed.notify_all();
    if (r.copy_of >= 0) return;
  }
  if (twin && !piece.whole) {
    // No digests: the first piece failed, and the build with it.
    if (piece.index >= twin->pieces.size()) Fail("cannot read " + path);
    if (Hash(input.data(), input.size()) != twin->pieces[piece.index])
      Fail("cannot read " + path + ": it changed while building");
  }
  Compress(compressor, path, piece, input, r);
}

static void Work(Pipeline& p, const std::string& root, const std::vector<FolderEntry>& entries, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  for (;;) {
    size_t i;
    {
      std::unique_lock<std::mutex> lock(p.mutex);
      p.changed.wait(lock, [&] {
        return p.stop || (p.next < p.pieces.size() && p.next < p.written + SLOTS &&
                          (p.in_flight == 0 || p.in_flight + p.pieces[p.next].length <= PIECES_BUDGET));
      });
      if (p.stop) break;
      i = p.next++;
      p.in_flight += p.pieces[i].length;
    }
    const Piece& piece = p.pieces[i];
    PieceResult r;
    try {
      if (!compressor) Fail("out of memory");
      Process(p, compressor, root + "/" + entries[piece.entry].name, piece, entries[piece.entry].size, r);
    } catch (const BuildFailure& f) {
      r.error = f.message;
    } catch (const std::bad_alloc&) {
      r.error = "out of memory";
    } catch (const std::exception& e) {
      r.error = e.what();
    }
    {
      std::lock_guard<std::mutex> lock(p.mutex);
      if (!r.error.empty() && piece.index == 0) {
        // Nobody waits for a verdict that will not come.
        auto t = p.twins.find(piece.entry);
        if (t != p.twins.end()) t->second.decided = true;
      }
      p.slots[i % SLOTS] = std::move(r);
      p.ready[i % SLOTS] = true;
    }
    p.changed.notify_all();
  }
  libdeflate_free_compressor(compressor);
}

static PieceResult NextResult(Pipeline& p) {
  std::unique_lock<std::mutex> lock(p.mutex);
  size_t slot = p.written % SLOTS;
  p.changed.wait(lock, [&] { return (bool)p.ready[slot]; });
  PieceResult r = std::move(p.slots[slot]);
  p.slots[slot] = PieceResult();
  p.ready[slot] = false;
  p.in_flight -= p.pieces[p.written].length;
  p.written++;
  lock.unlock();
  p.changed.notify_all();
  if (!r.error.empty()) Fail(r.error);
  return r;
}

static Bytes Header(bool central, const FolderEntry& e, uint16_t method, uint32_t crc, uint32_t compressed,
                    uint64_t local) {
  uint16_t date, time_of_day;
  DosTime(e.modified, &date, &time_of_day);
  uint16_t flags = IsAscii(e.name) ? 0 : FLAG_UTF8;
  Bytes h;
  AppendLong(h, central ? 0x02014B50u : 0x04034B50u);
  if (central) AppendWord(h, 20);  // made by MS-DOS, version 2.0: attributes are DOS ones
  AppendWord(h, 20);
  AppendWord(h, flags);
  AppendWord(h, method);
  AppendWord(h, time_of_day);
  AppendWord(h, date);
  AppendLong(h, crc);
  AppendLong(h, compressed);
  AppendLong(h, (uint32_t)e.size);
  AppendWord(h, (uint16_t)e.name.size());
  AppendWord(h, 0);
  if (central) {
    AppendWord(h, 0);
    AppendWord(h, 0);
    AppendWord(h, 0);
    AppendLong(h, e.folder ? ATTRIBUTE_FOLDER : ATTRIBUTE_ARCHIVE);
    AppendLong(h, (uint32_t)local);
  }
  h.insert(h.end(), e.name.begin(), e.name.end());
  return h;
}

ArchiveResult ZipFolder(const std::string& folder, OutFile& out, uint64_t at, const BuildSettings& settings,
                        Progress& progress) {
  if (!IsFolder(folder)) Fail("cannot read folder " + folder);
  std::vector<FolderEntry> entries;
  std::vector<Identity> ancestors;
  uint64_t root[2];
  if (FolderIdentity(folder, root)) ancestors.push_back({root[0], root[1]});
  Collect(folder, "", entries, ancestors);
  if (entries.size() > 0xFFFF) Fail("more than 65535 entries in " + folder);

  std::vector<NameToCheck> names;
  for (const FolderEntry& e : entries) {
    if (!IsValidUtf8(e.name)) Fail("member " + Shown(e.name) + ": its name is not valid UTF-8");
    if (e.name.size() > NAME_LIMIT) Fail("member " + Shown(e.name) + ": name longer than 200 bytes");
    if (IsUnsafeName(e.name)) Fail("member " + Shown(e.name) + ": unsafe name: it would be written outside the destination folder");
    names.push_back({e.name, e.folder, true});
  }
  CheckWindowsNames(names, settings.allow_windows_unsafe_names);

  unsigned threads = settings.threads ? settings.threads : std::thread::hardware_concurrency();
  unsigned compressor_size = settings.level >= 10 ? (9u << 20) : (1u << 20);
  threads = std::max(1u, std::min({threads, (unsigned)THREAD_LIMIT, COMPRESSORS_BUDGET / compressor_size}));
  Pipeline p;
  uint64_t total = 0;
  std::map<uint64_t, uint32_t> sizes;  // file size -> how many
  for (const FolderEntry& e : entries)
    if (!e.folder && e.size > 0) sizes[e.size]++;
  for (uint32_t i = 0; i < entries.size(); i++) {
    const FolderEntry& e = entries[i];
    total += e.size;
    if (!e.folder) progress.files_total++;
    if (e.size > 0 && sizes[e.size] > 1) p.twins[i];
    uint32_t index = 0;
    for (uint64_t offset = 0; offset < e.size; offset += PIECE_SIZE) {
      uint32_t length = (uint32_t)std::min<uint64_t>(PIECE_SIZE, e.size - offset);
      p.pieces.push_back({i, index++, offset, length, e.size <= PIECE_SIZE, offset + length == e.size});
    }
  }
  progress.bytes_total = total;
  p.slots.resize(SLOTS);
  p.ready.assign(SLOTS, false);
  for (unsigned t = 0; t < threads && t < p.pieces.size(); t++)
    p.threads.emplace_back(Work, std::ref(p), std::cref(folder), std::cref(entries), settings.level);

  // Where each member's data went, for the copies.
  struct Written {
    uint64_t data = 0;
    uint32_t compressed = 0, crc = 0;
    uint16_t method = 0;
  };
  std::vector<Written> done_entries(entries.size());
  std::unique_ptr<uint8_t[]> chunk;
  ArchiveWriter writer(out, at);
  for (uint32_t i = 0; i < entries.size(); i++) {
    const FolderEntry& e = entries[i];
    uint64_t local = writer.position();
    uint16_t method = 0;
    uint32_t crc = 0;
    uint64_t compressed = 0;
    if (e.size == 0) {
      writer.Write(Header(false, e, 0, 0, 0, 0));
    } else {
      bool first = true;
      for (uint64_t done = 0; done < e.size;) {
        PieceResult r = NextResult(p);
        uint32_t length = (uint32_t)std::min<uint64_t>(PIECE_SIZE, e.size - done);
        if (r.copy_of >= 0) {
          if (first) {
            const Written& w = done_entries[(size_t)r.copy_of];
            method = w.method;
            crc = w.crc;
            compressed = w.compressed;
            writer.Write(Header(false, e, method, crc, w.compressed, 0));
            if (!chunk) chunk.reset(new uint8_t[COPY_CHUNK]);
            for (uint64_t copied = 0; copied < w.compressed;) {
              size_t n = (size_t)std::min<uint64_t>(COPY_CHUNK, w.compressed - copied);
              out.ReadAt(w.data + copied, chunk.get(), n);
              writer.Write(chunk.get(), n);
              copied += n;
            }
            first = false;
          }
        } else {
          if (first) {
            method = r.stored ? 0 : 8;
            writer.Write(Header(false, e, method, r.crc, r.stored ? (uint32_t)e.size : 0, 0));
            crc = r.crc;
            first = false;
          } else {
            crc = Crc32Combine(crc, r.crc, length);
          }
          writer.Write(r.data);
          compressed += r.data.size();
        }
        done += length;
        progress.bytes_done += length;
        progress.Update();
      }
      if (compressed >= 0xFFFFFFFFu) Fail("file too large for a ZIP archive without Zip64: " + e.name);
      Bytes fields;
      AppendLong(fields, crc);
      AppendLong(fields, (uint32_t)compressed);
      writer.Patch(local + 14, fields.data(), fields.size());
      done_entries[i] = {writer.position() - compressed, (uint32_t)compressed, crc, method};
    }
    if (!e.folder) progress.files_done++;
    progress.Update();
    Bytes h = Header(true, e, method, crc, (uint32_t)compressed, local);
    writer.central.insert(writer.central.end(), h.begin(), h.end());
    writer.entries++;
  }
  ArchiveResult r = writer.Finish(Bytes());
  r.total_size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
  r.input_bytes = total;
  return r;
}
