// Reading a ZIP archive and laying it out the way the stub walks it: from
// the first local header to the end record, record after record, trusting
// each local header's CRC and sizes and passing 16 bytes over a descriptor.
// The input is read in pieces and every member is tested on its way
// through, so a damaged archive never becomes a self-extractor.
#include <zlib.h>

#include <algorithm>
#include <memory>

#include "tools/sfx_build/builder.h"

#define LOCAL_SIGNATURE 0x04034B50u
#define CENTRAL_SIGNATURE 0x02014B50u
#define END_SIGNATURE 0x06054B50u
#define DESCRIPTOR_SIGNATURE 0x08074B50u
#define ZIP64_LOCATOR_SIGNATURE 0x07064B50u

#define LOCAL_SIZE 30
#define CENTRAL_SIZE 46
#define END_SIZE 22
#define NAME_LIMIT 200
#define ENCRYPTION_HEADER_SIZE 12
#define UNICODE_PATH_TAG 0x7075
#define ATTRIBUTE_FOLDER 0x10
// A directory larger than this is no archive of 65535 members.
#define DIRECTORY_LIMIT (32u << 20)
#define COPY_CHUNK (1u << 20)

#define FLAG_ENCRYPTED 0x0001
#define FLAG_DESCRIPTOR 0x0008
#define FLAG_STRONG_ENCRYPTION 0x0040
#define FLAG_UTF8 0x0800
#define FLAG_MASKED_DIRECTORY 0x2000

struct Member {
  std::string name;  // as it will be stored
  bool utf8 = false;
  bool rewrite = false;  // name or flags change: headers rebuilt
  size_t central;        // central header in the directory buffer
  size_t central_length;
  uint16_t central_flags, central_method;
  uint32_t crc, compressed, uncompressed, attributes;
  uint64_t local;  // local header in the input
  Bytes local_header;  // fixed part, name and extra field as read
  uint16_t local_flags;
  uint64_t data_start, data_end;
  uint64_t record_end;  // behind the descriptor as found
  uint64_t new_local;
};

[[noreturn]] static void MemberFails(const Member& m, const std::string& reason) {
  Fail("member " + Shown(m.name) + ": " + reason);
}

// The end record: the one whose comment reaches exactly to the end of the
// file, else the last one whose comment fits. Positions in `tail`.
static size_t FindEndRecord(const Bytes& tail) {
  if (tail.size() < END_SIZE) return SIZE_MAX;
  size_t lowest = tail.size() > END_SIZE + 0xFFFF ? tail.size() - END_SIZE - 0xFFFF : 0;
  size_t fitting = SIZE_MAX;
  for (size_t p = tail.size() - END_SIZE;; p--) {
    if (Long(tail, p) == END_SIGNATURE) {
      size_t end = p + END_SIZE + Word(tail, p + 20);
      if (end == tail.size()) return p;
      if (end < tail.size() && fitting == SIZE_MAX) fitting = p;
    }
    if (p == lowest) break;
  }
  return fitting;
}

static uint32_t ReadLong(const InFile& in, uint64_t at) {
  if (at + 4 > in.size()) return 0;
  Bytes b(4);
  in.Read(at, b.data(), 4);
  return Long(b, 0);
}

// The descriptor behind a member's data as a writer left it: 16 bytes with
// its signature, 12 without, or the Zip64 forms (24, 20); 0 when none of
// them matches the central directory.
static size_t FoundDescriptor(const InFile& in, const Member& m, uint64_t limit) {
  size_t room = (size_t)std::min<uint64_t>(24, limit - m.data_end);
  Bytes d(room);
  in.Read(m.data_end, d.data(), room);
  auto fits = [&](size_t n) { return n <= room; };
  auto sizes32 = [&](size_t p) {
    return Long(d, p) == m.crc && Long(d, p + 4) == m.compressed && Long(d, p + 8) == m.uncompressed;
  };
  auto sizes64 = [&](size_t p) {
    return Long(d, p) == m.crc && Long(d, p + 4) == m.compressed && Long(d, p + 8) == 0 &&
           Long(d, p + 12) == m.uncompressed && Long(d, p + 16) == 0;
  };
  bool signed_form = fits(4) && Long(d, 0) == DESCRIPTOR_SIGNATURE;
  if (signed_form && fits(16) && sizes32(4)) return 16;
  if (signed_form && fits(24) && sizes64(4)) return 24;
  if (fits(12) && sizes32(0)) return 12;
  if (fits(20) && sizes64(0)) return 20;
  return 0;
}

// The UTF-8 name of a Unicode path extra field whose CRC matches the name
// it stands beside; false when there is none or it is stale.
static bool UnicodePath(const uint8_t* extra, size_t length, const std::string& name, std::string* out) {
  for (size_t p = 0; p + 4 <= length;) {
    uint16_t tag = (uint16_t)(extra[p] | extra[p + 1] << 8);
    size_t size = (size_t)(extra[p + 2] | extra[p + 3] << 8);
    if (p + 4 + size > length) return false;
    const uint8_t* f = extra + p + 4;
    if (tag == UNICODE_PATH_TAG && size >= 5 && f[0] == 1) {
      uint32_t crc = (uint32_t)(f[1] | f[2] << 8 | f[3] << 16 | (uint32_t)f[4] << 24);
      if (crc == Crc32(reinterpret_cast<const uint8_t*>(name.data()), name.size())) {
        out->assign(reinterpret_cast<const char*>(f + 5), size - 5);
        return true;
      }
    }
    p += 4 + size;
  }
  return false;
}

// The extra field without its Unicode path fields, which would be stale
// once the name itself is UTF-8.
static Bytes WithoutUnicodePath(const uint8_t* extra, size_t length) {
  Bytes out;
  size_t p = 0;
  while (p + 4 <= length) {
    uint16_t tag = (uint16_t)(extra[p] | extra[p + 1] << 8);
    size_t size = (size_t)(extra[p + 2] | extra[p + 3] << 8);
    if (p + 4 + size > length) break;
    if (tag != UNICODE_PATH_TAG) out.insert(out.end(), extra + p, extra + p + 4 + size);
    p += 4 + size;
  }
  out.insert(out.end(), extra + p, extra + length);
  return out;
}

// The member's name from both headers: Unicode path fields taken where
// their CRC matches, a folder marked only by its attribute given its '/'.
static void ResolveName(Member& m, const Bytes& directory) {
  size_t c = m.central;
  uint16_t central_name_length = Word(directory, c + 28);
  std::string central_name(directory.begin() + c + CENTRAL_SIZE,
                           directory.begin() + c + CENTRAL_SIZE + central_name_length);
  uint16_t local_name_length = Word(m.local_header, 26);
  std::string local_name(m.local_header.begin() + LOCAL_SIZE,
                         m.local_header.begin() + LOCAL_SIZE + local_name_length);
  m.name = central_name;
  bool central_utf8 = (m.central_flags & FLAG_UTF8) != 0, local_utf8 = (m.local_flags & FLAG_UTF8) != 0;
  std::string unicode;
  if (UnicodePath(directory.data() + c + CENTRAL_SIZE + central_name_length, Word(directory, c + 30),
                  central_name, &unicode)) {
    central_name = unicode;
    central_utf8 = true;
    m.rewrite = true;
  }
  if (UnicodePath(m.local_header.data() + LOCAL_SIZE + local_name_length, Word(m.local_header, 28),
                  local_name, &unicode)) {
    local_name = unicode;
    local_utf8 = true;
    m.rewrite = true;
  }
  m.name = central_name;
  if (local_name != central_name)
    MemberFails(m, "the local header names it " + Shown(local_name) +
                       ", the central directory otherwise");
  m.utf8 = (central_utf8 || local_utf8) && !IsAscii(m.name);
  if (m.utf8 && !IsValidUtf8(m.name)) MemberFails(m, "name marked as UTF-8 is not valid UTF-8");
  if (m.utf8 != ((m.central_flags & FLAG_UTF8) != 0) || m.utf8 != ((m.local_flags & FLAG_UTF8) != 0))
    m.rewrite = true;
  bool folder = !m.name.empty() && (m.name.back() == '/' || m.name.back() == '\\');
  if (!folder && (m.attributes & ATTRIBUTE_FOLDER)) {
    if (m.uncompressed != 0) MemberFails(m, "folder entry with data");
    m.name += '/';
    m.rewrite = true;
  }
}

// What the stub cannot extract, named by member.
static void CheckMember(const Member& m) {
  uint16_t method = Word(m.local_header, 8);
  if (m.name.empty()) MemberFails(m, "it has no name");
  if (m.name.size() > NAME_LIMIT) MemberFails(m, "name longer than 200 bytes");
  // The stub reads the name up to a NUL stored inside it.
  std::string stub_name(m.name.c_str());
  // The stub ends its run at such a name; refuse it before anyone ships it.
  if (IsUnsafeName(m.name) || IsUnsafeName(stub_name))
    MemberFails(m, "unsafe name: it would be written outside the destination folder");
  if ((m.local_flags | m.central_flags) & FLAG_STRONG_ENCRYPTION)
    MemberFails(m, "strong encryption is not supported (only traditional ZIP encryption)");
  if ((m.local_flags & FLAG_ENCRYPTED) != (m.central_flags & FLAG_ENCRYPTED) || method != m.central_method)
    MemberFails(m, "local header and central directory disagree");
  bool folder = !stub_name.empty() && (stub_name.back() == '/' || stub_name.back() == '\\');
  if (folder) {
    if (m.uncompressed != 0) MemberFails(m, "folder entry with data");
    return;
  }
  if (m.compressed == 0) {
    if (m.uncompressed != 0) MemberFails(m, "damaged: no data for its " + std::to_string(m.uncompressed) + " bytes");
    return;
  }
  if (method == 99) MemberFails(m, "AES encryption (method 99) is not supported");
  if (method != 0 && method != 8)
    MemberFails(m, "compression method " + std::to_string(method) + " is not supported (only stored and deflated)");
  if ((m.local_flags & FLAG_ENCRYPTED) && m.compressed < ENCRYPTION_HEADER_SIZE)
    MemberFails(m, "encrypted data shorter than its encryption header");
  if (method == 0 && !(m.local_flags & FLAG_ENCRYPTED) && m.compressed != m.uncompressed)
    MemberFails(m, "stored, but its compressed size (" + std::to_string(m.compressed) +
                       ") differs from its size (" + std::to_string(m.uncompressed) + ")");
}

// Copies the member's data to the output and tests it as unzip -t would:
// inflated, its CRC and size compared with the directory's. Encrypted
// members cannot be read without their password and are copied as they are.
static void CopyAndTest(const InFile& in, const Member& m, ArchiveWriter& out, Progress& progress) {
  uint16_t method = Word(m.local_header, 8);
  bool encrypted = (m.local_flags & FLAG_ENCRYPTED) != 0;
  bool inflating = method == 8 && !encrypted && m.compressed > 0;
  z_stream z{};
  if (inflating && inflateInit2(&z, -15) != Z_OK) Fail("out of memory");
  struct Ender {
    z_stream* z;
    bool on;
    ~Ender() {
      if (on) inflateEnd(z);
    }
  } ender{&z, inflating};
  std::unique_ptr<uint8_t[]> chunk(new uint8_t[COPY_CHUNK]), scratch(new uint8_t[1u << 18]);
  uint32_t crc = 0;
  uint64_t produced = 0;
  bool ended = false;
  // One inflate call into the scratch buffer; false when it could make no
  // progress without more input.
  auto step = [&](int flush) {
    z.next_out = scratch.get();
    z.avail_out = 1u << 18;
    int r = inflate(&z, flush);
    size_t made = (1u << 18) - z.avail_out;
    crc = Crc32Update(crc, scratch.get(), made);
    produced += made;
    if (produced > m.uncompressed) MemberFails(m, "damaged: it inflates to more than its size");
    if (r == Z_STREAM_END) ended = true;
    else if (r != Z_OK && r != Z_BUF_ERROR)
      MemberFails(m, std::string("damaged: ") + (z.msg ? z.msg : "invalid compressed data"));
    return r != Z_BUF_ERROR || made > 0;
  };
  for (uint64_t at = m.data_start; at < m.data_end;) {
    size_t n = (size_t)std::min<uint64_t>(COPY_CHUNK, m.data_end - at);
    in.Read(at, chunk.get(), n);
    out.Write(chunk.get(), n);
    at += n;
    progress.bytes_done += n;
    progress.Update();
    if (encrypted) continue;
    if (!inflating) {
      crc = Crc32Update(crc, chunk.get(), n);
      produced += n;
      continue;
    }
    z.next_in = chunk.get();
    z.avail_in = (uInt)n;
    while (!ended && z.avail_in > 0 && step(Z_NO_FLUSH)) {
    }
  }
  // What the stream still holds after its last input.
  while (inflating && !ended)
    if (!step(Z_FINISH)) MemberFails(m, "damaged: its compressed data ends early");
  if (encrypted) return;
  if (produced != m.uncompressed)
    MemberFails(m, "damaged: it holds " + std::to_string(produced) + " bytes, its headers say " +
                       std::to_string(m.uncompressed));
  if (crc != m.crc) MemberFails(m, "damaged: its CRC does not match");
}

// The local header as the stub reads it: CRC and sizes from the directory,
// the resolved name and flags.
static Bytes NewLocalHeader(const Member& m) {
  uint16_t name_length = Word(m.local_header, 26), extra_length = Word(m.local_header, 28);
  Bytes h(m.local_header.begin(), m.local_header.begin() + LOCAL_SIZE);
  PutLong(h, 14, m.crc);
  PutLong(h, 18, m.compressed);
  PutLong(h, 22, m.uncompressed);
  if (!m.rewrite) {
    h.insert(h.end(), m.local_header.begin() + LOCAL_SIZE, m.local_header.end());
    return h;
  }
  Bytes extra = WithoutUnicodePath(m.local_header.data() + LOCAL_SIZE + name_length, extra_length);
  PutWord(h, 6, (uint16_t)((m.local_flags & ~FLAG_UTF8) | (m.utf8 ? FLAG_UTF8 : 0)));
  PutWord(h, 26, (uint16_t)m.name.size());
  PutWord(h, 28, (uint16_t)extra.size());
  h.insert(h.end(), m.name.begin(), m.name.end());
  h.insert(h.end(), extra.begin(), extra.end());
  return h;
}

static Bytes NewCentralHeader(const Member& m, const Bytes& directory) {
  size_t c = m.central;
  Bytes h(directory.begin() + c, directory.begin() + c + m.central_length);
  PutLong(h, 42, (uint32_t)m.new_local);
  if (!m.rewrite) return h;
  uint16_t name_length = Word(h, 28), extra_length = Word(h, 30), comment_length = Word(h, 32);
  Bytes extra = WithoutUnicodePath(h.data() + CENTRAL_SIZE + name_length, extra_length);
  Bytes comment(h.begin() + CENTRAL_SIZE + name_length + extra_length, h.end());
  (void)comment_length;
  h.resize(CENTRAL_SIZE);
  PutWord(h, 8, (uint16_t)((m.central_flags & ~FLAG_UTF8) | (m.utf8 ? FLAG_UTF8 : 0)));
  PutWord(h, 28, (uint16_t)m.name.size());
  PutWord(h, 30, (uint16_t)extra.size());
  h.insert(h.end(), m.name.begin(), m.name.end());
  h.insert(h.end(), extra.begin(), extra.end());
  h.insert(h.end(), comment.begin(), comment.end());
  return h;
}

ArchiveResult CopyArchive(const std::string& path, OutFile& out, uint64_t at, const BuildSettings& settings,
                          Progress& progress) {
  InFile in(path, "input");
  uint64_t tail_start = in.size() > END_SIZE + 0xFFFF + 20 ? in.size() - (END_SIZE + 0xFFFF + 20) : 0;
  Bytes tail((size_t)(in.size() - tail_start));
  in.Read(tail_start, tail.data(), tail.size());
  size_t found = FindEndRecord(tail);
  if (found == SIZE_MAX) Fail("not a ZIP archive (no end-of-central-directory record)");
  uint64_t end = tail_start + found;
  if (found >= 20 && Long(tail, found - 20) == ZIP64_LOCATOR_SIGNATURE) Fail("Zip64 archives are not supported");
  uint16_t entries = Word(tail, found + 10);
  uint32_t directory_size = Long(tail, found + 12), directory_offset = Long(tail, found + 16);
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu)
    Fail("Zip64 archives are not supported");
  if (Word(tail, found + 4) != 0 || Word(tail, found + 6) != 0 || Word(tail, found + 8) != entries)
    Fail("archives split over several disks are not supported");
  uint16_t comment_length = Word(tail, found + 20);
  Bytes comment(tail.begin() + found + END_SIZE, tail.begin() + found + END_SIZE + comment_length);

  // Offsets count from the archive's start, which a prefix may have moved.
  uint64_t base = UINT64_MAX, directory_at = 0;
  uint64_t moved = (uint64_t)directory_size + directory_offset;
  for (uint64_t candidate : {moved <= end ? end - moved : UINT64_MAX, (uint64_t)0}) {
    if (candidate == UINT64_MAX) continue;
    uint64_t where = candidate + directory_offset;
    if (where + directory_size > end) continue;
    if (entries > 0 && (where + 4 > end || ReadLong(in, where) != CENTRAL_SIGNATURE)) continue;
    base = candidate;
    directory_at = where;
    break;
  }
  if (base == UINT64_MAX) Fail("damaged ZIP archive: no central directory where the end record says");
  if (directory_size > DIRECTORY_LIMIT) Fail("damaged ZIP archive: its central directory is too large");
  Bytes directory(directory_size);
  in.Read(directory_at, directory.data(), directory.size());

  std::vector<Member> members;
  size_t p = 0;
  for (uint16_t i = 0; i < entries; i++) {
    if (p + CENTRAL_SIZE > directory.size() || Long(directory, p) != CENTRAL_SIGNATURE)
      Fail("damaged ZIP archive: central directory entry " + std::to_string(i + 1) + " is missing");
    size_t length = CENTRAL_SIZE + Word(directory, p + 28) + Word(directory, p + 30) + Word(directory, p + 32);
    if (p + length > directory.size())
      Fail("damaged ZIP archive: central directory entry " + std::to_string(i + 1) + " is cut short");
    Member m{};
    m.name.assign(directory.begin() + p + CENTRAL_SIZE, directory.begin() + p + CENTRAL_SIZE + Word(directory, p + 28));
    m.central = p;
    m.central_length = length;
    m.central_flags = Word(directory, p + 8);
    m.central_method = Word(directory, p + 10);
    m.crc = Long(directory, p + 16);
    m.compressed = Long(directory, p + 20);
    m.uncompressed = Long(directory, p + 24);
    m.attributes = Long(directory, p + 38);
    if (m.compressed == 0xFFFFFFFFu || m.uncompressed == 0xFFFFFFFFu || Long(directory, p + 42) == 0xFFFFFFFFu ||
        Word(directory, p + 34) == 0xFFFF)
      MemberFails(m, "Zip64 sizes or offsets are not supported");
    if (Word(directory, p + 34) != 0) Fail("archives split over several disks are not supported");
    if (m.central_flags & FLAG_MASKED_DIRECTORY) Fail("archives with an encrypted central directory are not supported");
    m.local = base + Long(directory, p + 42);
    members.push_back(m);
    p += length;
  }

  ArchiveWriter writer(out, at);
  uint64_t total = 0;
  for (const Member& m : members) total += m.uncompressed;
  progress.files_total = members.size();

  if (settings.raw) {
    // The bytes as they are; only the offsets move.
    uint64_t stop = end + END_SIZE + comment_length;
    progress.bytes_total = stop - base;
    std::unique_ptr<uint8_t[]> chunk(new uint8_t[COPY_CHUNK]);
    for (uint64_t from = base; from < stop;) {
      size_t n = (size_t)std::min<uint64_t>(COPY_CHUNK, stop - from);
      in.Read(from, chunk.get(), n);
      writer.Write(chunk.get(), n);
      from += n;
    }
    ArchiveResult r;
    auto move = [&](uint64_t field, uint32_t value) {
      Bytes b;
      AppendLong(b, (uint32_t)(value + at));
      writer.Patch(at + field - base, b.data(), 4);
    };
    for (const Member& m : members) {
      move(directory_at + m.central + 42, Long(directory, m.central + 42));
      if (m.central_flags & FLAG_ENCRYPTED) r.encrypted = true;
    }
    move(end + 16, directory_offset);
    r.end_record = at + end - base;
    r.end = writer.position();
    r.members = members.size();
    r.total_size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
    r.input_bytes = total;
    return r;
  }

  bool encrypted = false;
  std::vector<NameToCheck> names;
  for (Member& m : members) {
    if (m.local + LOCAL_SIZE > directory_at || ReadLong(in, m.local) != LOCAL_SIGNATURE)
      MemberFails(m, "no local header where the central directory points");
    m.local_header.resize(LOCAL_SIZE);
    in.Read(m.local, m.local_header.data(), LOCAL_SIZE);
    size_t variable = (size_t)Word(m.local_header, 26) + Word(m.local_header, 28);
    if (m.local + LOCAL_SIZE + variable > directory_at) MemberFails(m, "local header runs into the central directory");
    m.local_header.resize(LOCAL_SIZE + variable);
    in.Read(m.local + LOCAL_SIZE, m.local_header.data() + LOCAL_SIZE, variable);
    m.local_flags = Word(m.local_header, 6);
    m.data_start = m.local + LOCAL_SIZE + variable;
    m.data_end = m.data_start + m.compressed;
    if (m.data_end > directory_at) MemberFails(m, "data runs into the central directory");
    ResolveName(m, directory);
    CheckMember(m);
    m.record_end = m.data_end;
    if (m.local_flags & FLAG_DESCRIPTOR) m.record_end += FoundDescriptor(in, m, directory_at);
    if (m.local_flags & FLAG_ENCRYPTED) encrypted = true;
    bool folder = m.name.back() == '/' || m.name.back() == '\\';
    names.push_back({m.name, folder, m.utf8});
  }
  CheckWindowsNames(names, settings.allow_windows_unsafe_names);

  // The stub follows the records in file order; the central directory may
  // list them in any order, but no record may reach into the next.
  std::vector<Member*> order;
  for (Member& m : members) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(), [](const Member* a, const Member* b) { return a->local < b->local; });
  for (size_t i = 1; i < order.size(); i++)
    if (order[i - 1]->record_end > order[i]->local)
      Fail("members " + Shown(order[i - 1]->name) + " and " + Shown(order[i]->name) + " overlap");

  for (const Member& m : members) progress.bytes_total += m.compressed;
  for (Member* m : order) {
    m->new_local = writer.position();
    writer.Write(NewLocalHeader(*m));
    CopyAndTest(in, *m, writer, progress);
    // The stub takes CRC and sizes from the local header, never from a descriptor.
    if (m->local_flags & FLAG_DESCRIPTOR) {
      Bytes d;
      AppendLong(d, DESCRIPTOR_SIGNATURE);
      AppendLong(d, m->crc);
      AppendLong(d, m->compressed);
      AppendLong(d, m->uncompressed);
      writer.Write(d);
    }
    progress.files_done++;
  }
  for (const Member& m : members) {
    Bytes h = NewCentralHeader(m, directory);
    writer.central.insert(writer.central.end(), h.begin(), h.end());
  }
  writer.entries = members.size();
  ArchiveResult r = writer.Finish(comment);
  r.encrypted = encrypted;
  r.total_size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
  r.input_bytes = total;
  return r;
}
