// Reading a ZIP archive and laying it out the way the stub walks it: from
// the first local header to the end record, record after record, trusting
// each local header's CRC and sizes and passing 16 bytes over a descriptor.
#include <algorithm>

#include "archive/walk.h"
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

#define FLAG_ENCRYPTED 0x0001
#define FLAG_DESCRIPTOR 0x0008
#define FLAG_STRONG_ENCRYPTION 0x0040
#define FLAG_MASKED_DIRECTORY 0x2000

struct Member {
  std::string name;  // as the central directory has it, for messages
  size_t central;    // central header in the input
  size_t central_length;
  uint32_t crc, compressed, uncompressed;
  size_t local;  // local header in the input
  uint16_t local_flags;
  size_t data_start, data_end;
  size_t record_end;  // behind the descriptor as found
  size_t new_local;
};

static std::string Shown(const std::string& name) {
  std::string out = "'";
  for (unsigned char c : name) out += c < 0x20 || c == 0x7F ? '?' : (char)c;
  return out + "'";
}

[[noreturn]] static void MemberFails(const Member& m, const std::string& reason) {
  Fail("member " + Shown(m.name) + ": " + reason);
}

// The end record: the one whose comment reaches exactly to the end of the
// file, else the last one whose comment fits.
static size_t FindEndRecord(const Bytes& zip) {
  if (zip.size() < END_SIZE) return SIZE_MAX;
  size_t lowest = zip.size() > END_SIZE + 0xFFFF ? zip.size() - END_SIZE - 0xFFFF : 0;
  size_t fitting = SIZE_MAX;
  for (size_t p = zip.size() - END_SIZE;; p--) {
    if (Long(zip, p) == END_SIGNATURE) {
      size_t end = p + END_SIZE + Word(zip, p + 20);
      if (end == zip.size()) return p;
      if (end < zip.size() && fitting == SIZE_MAX) fitting = p;
    }
    if (p == lowest) break;
  }
  return fitting;
}

// The descriptor behind a member's data as a writer left it: 16 bytes with
// its signature, 12 without, or the Zip64 forms (24, 20); 0 when none of
// them matches the central directory.
static size_t FoundDescriptor(const Bytes& zip, const Member& m, size_t limit) {
  size_t at = m.data_end;
  auto fits = [&](size_t n) { return at + n <= limit; };
  auto sizes32 = [&](size_t p) {
    return Long(zip, p) == m.crc && Long(zip, p + 4) == m.compressed &&
           Long(zip, p + 8) == m.uncompressed;
  };
  auto sizes64 = [&](size_t p) {
    return Long(zip, p) == m.crc && Long(zip, p + 4) == m.compressed && Long(zip, p + 8) == 0 &&
           Long(zip, p + 12) == m.uncompressed && Long(zip, p + 16) == 0;
  };
  bool signed_form = fits(4) && Long(zip, at) == DESCRIPTOR_SIGNATURE;
  if (signed_form && fits(16) && sizes32(at + 4)) return 16;
  if (signed_form && fits(24) && sizes64(at + 4)) return 24;
  if (fits(12) && sizes32(at)) return 12;
  if (fits(20) && sizes64(at)) return 20;
  return 0;
}

// What the stub cannot extract, named by member.
static void CheckMember(const Bytes& zip, const Member& m, uint16_t central_flags,
                        uint16_t central_method) {
  uint16_t name_length = Word(zip, m.local + 26);
  uint16_t method = Word(zip, m.local + 8);
  if (name_length > NAME_LIMIT || m.name.size() > NAME_LIMIT)
    MemberFails(m, "name longer than 200 bytes");
  // The stub reads the local header's name, up to a NUL stored inside it.
  const uint8_t* local_name = &zip[m.local + LOCAL_SIZE];
  size_t seen = 0;
  while (seen < name_length && local_name[seen]) seen++;
  std::string stub_name(local_name, local_name + seen);
  // The stub ends its run at such a name; refuse it before anyone ships it.
  if (IsUnsafeMemberName(m.name.c_str()) || IsUnsafeMemberName(stub_name.c_str()))
    MemberFails(m, "unsafe name: it would be written outside the destination folder");
  if ((m.local_flags | central_flags) & FLAG_STRONG_ENCRYPTION)
    MemberFails(m, "strong encryption is not supported (only traditional ZIP encryption)");
  if ((m.local_flags & FLAG_ENCRYPTED) != (central_flags & FLAG_ENCRYPTED) ||
      method != central_method)
    MemberFails(m, "local header and central directory disagree");
  bool folder = seen > 0 && (stub_name.back() == '/' || stub_name.back() == '\\');
  if (folder) {
    if (m.uncompressed != 0) MemberFails(m, "folder entry with data");
    return;
  }
  if (m.compressed == 0) return;
  if (method == 99) MemberFails(m, "AES encryption (method 99) is not supported");
  if (method != 0 && method != 8)
    MemberFails(m, "compression method " + std::to_string(method) +
                       " is not supported (only stored and deflated)");
  if ((m.local_flags & FLAG_ENCRYPTED) && m.compressed < ENCRYPTION_HEADER_SIZE)
    MemberFails(m, "encrypted data shorter than its encryption header");
}

PreparedArchive PrepareArchive(const Bytes& zip, bool raw) {
  size_t end = FindEndRecord(zip);
  if (end == SIZE_MAX) Fail("not a ZIP archive (no end-of-central-directory record)");
  if (end >= 20 && Long(zip, end - 20) == ZIP64_LOCATOR_SIGNATURE)
    Fail("Zip64 archives are not supported");
  uint16_t entries = Word(zip, end + 10);
  uint32_t directory_size = Long(zip, end + 12), directory_offset = Long(zip, end + 16);
  if (entries == 0xFFFF || directory_size == 0xFFFFFFFFu || directory_offset == 0xFFFFFFFFu)
    Fail("Zip64 archives are not supported");
  if (Word(zip, end + 4) != 0 || Word(zip, end + 6) != 0 || Word(zip, end + 8) != entries)
    Fail("archives split over several disks are not supported");

  // Offsets count from the archive's start, which a prefix may have moved.
  size_t base = SIZE_MAX, directory = 0;
  uint64_t moved = (uint64_t)directory_size + directory_offset;
  for (uint64_t candidate : {moved <= end ? end - moved : UINT64_MAX, (uint64_t)0}) {
    if (candidate == UINT64_MAX) continue;
    uint64_t at = candidate + directory_offset;
    if (at + directory_size > end) continue;
    if (entries > 0 && (at + 4 > end || Long(zip, at) != CENTRAL_SIGNATURE)) continue;
    base = candidate;
    directory = at;
    break;
  }
  if (base == SIZE_MAX) Fail("damaged ZIP archive: no central directory where the end record says");

  std::vector<Member> members;
  size_t p = directory;
  for (uint16_t i = 0; i < entries; i++) {
    if (p + CENTRAL_SIZE > end || Long(zip, p) != CENTRAL_SIGNATURE)
      Fail("damaged ZIP archive: central directory entry " + std::to_string(i + 1) + " is missing");
    size_t length = CENTRAL_SIZE + Word(zip, p + 28) + Word(zip, p + 30) + Word(zip, p + 32);
    if (p + length > end)
      Fail("damaged ZIP archive: central directory entry " + std::to_string(i + 1) + " is cut short");
    Member m{};
    m.name.assign(zip.begin() + p + CENTRAL_SIZE, zip.begin() + p + CENTRAL_SIZE + Word(zip, p + 28));
    m.central = p;
    m.central_length = length;
    m.crc = Long(zip, p + 16);
    m.compressed = Long(zip, p + 20);
    m.uncompressed = Long(zip, p + 24);
    if (m.compressed == 0xFFFFFFFFu || m.uncompressed == 0xFFFFFFFFu ||
        Long(zip, p + 42) == 0xFFFFFFFFu || Word(zip, p + 34) == 0xFFFF)
      MemberFails(m, "Zip64 sizes or offsets are not supported");
    if (Word(zip, p + 34) != 0) Fail("archives split over several disks are not supported");
    if (Word(zip, p + 8) & FLAG_MASKED_DIRECTORY)
      Fail("archives with an encrypted central directory are not supported");
    m.local = base + Long(zip, p + 42);
    members.push_back(m);
    p += length;
  }

  PreparedArchive out;
  uint64_t total = 0;
  for (const Member& m : members) total += m.uncompressed;
  out.total_size = total > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)total;
  out.members = members.size();

  if (raw) {
    out.data.assign(zip.begin() + base, zip.begin() + end + END_SIZE + Word(zip, end + 20));
    for (const Member& m : members) {
      out.offset_fields.push_back(m.central + 42 - base);
      if (Word(zip, m.central + 8) & FLAG_ENCRYPTED) out.encrypted = true;
    }
    out.offset_fields.push_back(end + 16 - base);
    out.end_record = end - base;
    return out;
  }

  for (Member& m : members) {
    if (m.local + LOCAL_SIZE > directory || Long(zip, m.local) != LOCAL_SIGNATURE)
      MemberFails(m, "no local header where the central directory points");
    m.local_flags = Word(zip, m.local + 6);
    m.data_start = m.local + LOCAL_SIZE + Word(zip, m.local + 26) + Word(zip, m.local + 28);
    m.data_end = m.data_start + m.compressed;
    if (m.data_end > directory) MemberFails(m, "data runs into the central directory");
    CheckMember(zip, m, Word(zip, m.central + 8), Word(zip, m.central + 10));
    m.record_end = m.data_end;
    if (m.local_flags & FLAG_DESCRIPTOR) m.record_end += FoundDescriptor(zip, m, directory);
    if (m.local_flags & FLAG_ENCRYPTED) out.encrypted = true;
  }

  // The stub follows the records in file order; the central directory may
  // list them in any order, but no record may reach into the next.
  std::vector<Member*> order;
  for (Member& m : members) order.push_back(&m);
  std::stable_sort(order.begin(), order.end(),
                   [](const Member* a, const Member* b) { return a->local < b->local; });
  for (size_t i = 1; i < order.size(); i++)
    if (order[i - 1]->record_end > order[i]->local)
      Fail("members " + Shown(order[i - 1]->name) + " and " + Shown(order[i]->name) + " overlap");

  Bytes& data = out.data;
  for (Member* m : order) {
    m->new_local = data.size();
    data.insert(data.end(), zip.begin() + m->local, zip.begin() + m->data_end);
    // The stub takes CRC and sizes from here, never from a descriptor.
    PutLong(data, m->new_local + 14, m->crc);
    PutLong(data, m->new_local + 18, m->compressed);
    PutLong(data, m->new_local + 22, m->uncompressed);
    if (m->local_flags & FLAG_DESCRIPTOR) {
      AppendLong(data, DESCRIPTOR_SIGNATURE);
      AppendLong(data, m->crc);
      AppendLong(data, m->compressed);
      AppendLong(data, m->uncompressed);
    }
  }
  size_t new_directory = data.size();
  for (const Member& m : members) {
    size_t at = data.size();
    data.insert(data.end(), zip.begin() + m.central, zip.begin() + m.central + m.central_length);
    PutLong(data, at + 42, (uint32_t)m.new_local);
    out.offset_fields.push_back(at + 42);
  }
  out.end_record = data.size();
  uint16_t comment = Word(zip, end + 20);
  AppendLong(data, END_SIGNATURE);
  AppendWord(data, 0);
  AppendWord(data, 0);
  AppendWord(data, entries);
  AppendWord(data, entries);
  AppendLong(data, (uint32_t)(out.end_record - new_directory));
  out.offset_fields.push_back(data.size());
  AppendLong(data, (uint32_t)new_directory);
  AppendWord(data, comment);
  data.insert(data.end(), zip.begin() + end + END_SIZE, zip.begin() + end + END_SIZE + comment);
  return out;
}
