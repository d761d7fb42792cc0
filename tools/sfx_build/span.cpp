// A spanned set: the archive cut into volume files of at most BYTES bytes,
// one per disk, as the self-extractor reads them back. Member data may run
// on over the end of a volume; a record (a signature, a local header with its
// name, extra field and encryption header, a data descriptor, a central
// directory record, the end record) is never cut: the self-extractor reads
// each record part from one volume and asks for the next disk when it comes
// up short. The central directory and the end record carry disk numbers as
// the ZIP application note has it for spanning; their offsets count from the
// start of the volumes joined into one file, so that the joined set is an
// archive that ordinary tools read (the self-extractor reads no offsets).
#include "tools/sfx_build/span.h"

#ifdef _WIN32
void BuildSpannedSet(const Bytes&, const std::string&, bool, const BuildSettings&, const ImageOptions&,
                     uint64_t, bool, const std::string&) {
  Fail("--span is offered by the Linux builder only");
}
#else
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "startup/image.h"
#include "tools/sfx_build/builder.h"

namespace fs = std::filesystem;

#define LOCAL_SIGNATURE 0x04034B50u
#define CENTRAL_SIGNATURE 0x02014B50u
#define END_SIGNATURE 0x06054B50u
#define SPANNING_MARKER 0x08074B50u
#define IGNORED_FLAG 0x1u

namespace {

// The archive laid out as for a single file, offsets counted from its start.
struct LaidOut {
  Bytes data;
  uint32_t total_size = 0;
  bool encrypted = false;
};

LaidOut LayOutArchive(const std::string& input, bool folder, const BuildSettings& settings,
                      const std::string& output) {
  std::string path = output + ".archive";
  ArchiveResult result;
  {
    OutFile out(path);
    Progress quiet;
    result = folder ? ZipFolder(input, out, 0, settings, quiet) : CopyArchive(input, out, 0, settings, quiet);
    out.Commit(SignOptions());
  }
  LaidOut laid;
  std::string why;
  bool read = ReadWholeFile(path, &laid.data, &why);
  unlink(path.c_str());
  if (!read) Fail("cannot read back " + path + ": " + why);
  laid.data.resize((size_t)result.end);
  laid.total_size = result.total_size;
  laid.encrypted = result.encrypted;
  return laid;
}

struct Placement {
  size_t disk;    // 0-based
  size_t offset;  // within the volume file
};

class VolumeWriter {
 public:
  VolumeWriter(uint64_t limit, Bytes first) : limit_(limit) { volumes_.push_back(std::move(first)); }
  size_t Room() const { return (size_t)(limit_ - volumes_.back().size()); }
  void NextVolume() { volumes_.emplace_back(); }
  // A record that must stay whole in one volume.
  Placement Whole(const uint8_t* p, size_t n) {
    if (n > limit_) Fail("--span " + std::to_string(limit_) + " is too small for a record of " +
                         std::to_string(n) + " bytes");
    if (n > Room()) NextVolume();
    Placement at{volumes_.size() - 1, volumes_.back().size()};
    volumes_.back().insert(volumes_.back().end(), p, p + n);
    return at;
  }
  // Member data, cut wherever a volume is full; with `tail` bytes that must
  // follow its last byte in the same volume (a data descriptor).
  void Data(const uint8_t* p, size_t n, size_t tail) {
    while (n > 0) {
      size_t take = n + tail <= Room() ? n : std::min(n - 1, Room());
      if (take == 0) {
        NextVolume();
        continue;
      }
      volumes_.back().insert(volumes_.back().end(), p, p + take);
      p += take;
      n -= take;
      if (n > 0) NextVolume();
    }
  }
  std::vector<Bytes>& Volumes() { return volumes_; }
  // Where a place lies in the volumes joined into one file.
  size_t Joined(const Placement& p) const {
    size_t at = p.offset;
    for (size_t d = 0; d < p.disk && d < volumes_.size(); d++) at += volumes_[d].size();
    return at;
  }

 private:
  uint64_t limit_;
  std::vector<Bytes> volumes_;
};

Bytes Slice(const Bytes& b, size_t at, size_t n) {
  if (at + n > b.size()) Fail("the archive is cut short");
  return Bytes(b.begin() + at, b.begin() + at + n);
}

// The self-extractor for disk 1: the header strings run to the end of the
// file, the archive is requested from the disk, the CRC is made anew.
Bytes SpannedImage(const Bytes& stub, const LaidOut& archive, ImageOptions options,
                   bool zip_volumes) {
  bool crc = options.image_crc;
  options.image_crc = false;
  options.flags |= BF_SPANNED | (zip_volumes ? 0 : BF_VOLUMES_EXE) | (archive.encrypted ? BF_ENCRYPTED : 0);
  ImageHead head = PlanImage(stub, options);
  ArchiveResult none;
  none.end = head.first_header;
  uint64_t image_size = 0;
  Bytes image = FinishHead(head, none, options, &image_size);
  image.resize((size_t)image_size, 0);
  static const uint8_t marker[8] = BUILD_MARKER_BYTES;
  auto found = std::search(image.begin(), image.end(), marker, marker + 8);
  size_t b = (size_t)(found - image.begin());
  uint32_t header_offset = Long(image, b + offsetof(BuildParameterBlock, header_offset));
  if (image.size() - header_offset > HEADER_MAX_SIZE)
    Fail("the texts are too long for a spanned set (at most " +
         std::to_string(HEADER_MAX_SIZE - 512) + " bytes together)");
  PutLong(image, b + offsetof(BuildParameterBlock, first_header_offset), (uint32_t)image.size());
  PutLong(image, b + offsetof(BuildParameterBlock, end_record_offset), 0);
  PutLong(image, b + offsetof(BuildParameterBlock, total_size), archive.total_size);
  if (crc) SealImageCrc(image, b, image.size());
  return image;
}

void WriteBytes(const fs::path& path, const Bytes& data) {
  FILE* file = fopen(path.c_str(), "wb");
  bool ok = file && fwrite(data.data(), 1, data.size(), file) == data.size();
  if (file && fclose(file) != 0) ok = false;
  if (!ok) Fail("cannot write " + path.string() + ": " + strerror(errno));
}

}  // namespace

void BuildSpannedSet(const Bytes& stub, const std::string& input, bool folder,
                     const BuildSettings& settings, const ImageOptions& options, uint64_t limit,
                     bool zip_volumes, const std::string& output) {
  LaidOut archive = LayOutArchive(input, folder, settings, output);
  const Bytes& a = archive.data;
  Bytes image = SpannedImage(stub, archive, options, zip_volumes);
  if (!zip_volumes && image.size() + 8 > limit)
    Fail("--span " + std::to_string(limit) + " leaves no room on disk 1 beside the " +
         std::to_string(image.size()) + "-byte self-extractor");
  VolumeWriter writer(limit, zip_volumes ? Bytes() : image);
  static const uint8_t marker[4] = {'P', 'K', 7, 8};
  writer.Whole(marker, 4);

  std::map<uint32_t, Placement> moved;  // local header: old offset -> place
  size_t at = 0;
  while (at + 4 <= a.size() && Long(a, at) == LOCAL_SIGNATURE) {
    Bytes header = Slice(a, at, 30);
    uint16_t flags = Word(header, 6);
    size_t body = 26 + Word(header, 26) + Word(header, 28) + ((flags & 1) ? 12 : 0);
    uint32_t compressed = Long(header, 18);
    if (body - 26 > (size_t)Word(header, 26) + Word(header, 28) && compressed < 12)
      Fail("an encrypted member is shorter than its encryption header");
    moved[(uint32_t)at] = writer.Whole(a.data() + at, 4);
    Bytes rest = Slice(a, at + 4, body);
    writer.Whole(rest.data(), rest.size());
    size_t data_at = at + 4 + body;
    size_t data_length = compressed - ((flags & 1) ? 12 : 0);
    size_t tail = (flags & 8) ? 16 : 0;
    Slice(a, data_at, data_length + tail);
    writer.Data(a.data() + data_at, data_length, tail);
    if (tail) writer.Whole(a.data() + data_at + data_length, tail);
    at = data_at + data_length + tail;
  }
  // The central directory, every record pointing at its header's new place.
  size_t central_disk = 0, central_offset = 0, central_joined = 0, central_size = 0;
  size_t count = 0;
  while (at + 4 <= a.size() && Long(a, at) == CENTRAL_SIGNATURE) {
    Bytes record = Slice(a, at, 46);
    size_t length = 46 + Word(record, 28) + Word(record, 30) + Word(record, 32);
    record = Slice(a, at, length);
    auto place = moved.find(Long(record, 42));
    if (place == moved.end()) Fail("a central directory record points at no local header");
    PutWord(record, 34, (uint16_t)place->second.disk);
    PutLong(record, 42, (uint32_t)writer.Joined(place->second));
    Placement p = writer.Whole(record.data(), record.size());
    if (count++ == 0) {
      central_disk = p.disk;
      central_offset = p.offset;
      central_joined = writer.Joined(p);
    }
    central_size += length;
    at += length;
  }
  if (at + 22 > a.size() || Long(a, at) != END_SIGNATURE) Fail("the archive has no end record");
  Bytes end = Slice(a, at, 22 + Word(a, at + 20));
  if (count == 0) central_disk = writer.Volumes().size() - 1;
  // The end record goes where it fits; it names the disk it lies on.
  size_t last = end.size() > writer.Room() ? writer.Volumes().size() : writer.Volumes().size() - 1;
  if (last + 1 > 0xFFFF) Fail("more than 65535 disks");
  size_t entries_on_last = 0;
  PutWord(end, 4, (uint16_t)last);
  PutWord(end, 6, (uint16_t)central_disk);
  PutLong(end, 12, (uint32_t)central_size);
  PutLong(end, 16, (uint32_t)(count ? central_joined : writer.Joined({last, 0})));
  std::vector<Bytes>& volumes = writer.Volumes();
  // Entries on the disk of the end record.
  for (size_t d = 0; d < volumes.size(); d++)
    if (d == last) {
      const Bytes& v = volumes[d];
      for (size_t i = (d == central_disk ? central_offset : 0); i + 46 <= v.size();) {
        if (Long(v, i) != CENTRAL_SIGNATURE) break;
        entries_on_last++;
        i += 46 + Word(v, i + 28) + Word(v, i + 30) + Word(v, i + 32);
      }
    }
  PutWord(end, 8, (uint16_t)entries_on_last);
  PutWord(end, 10, (uint16_t)count);
  writer.Whole(end.data(), end.size());

  // The folder of disks, made under a temporary name and put in place whole.
  fs::path out(output);
  fs::path target = out;
  target.replace_extension(".disks");
  std::string stem = out.stem().string();
  std::string temporary = target.string() + ".XXXXXX";
  if (!mkdtemp(&temporary[0])) Fail("cannot write " + target.string() + ": " + strerror(errno));
  try {
    for (size_t d = 0; d < volumes.size(); d++) {
      char label[32];
      snprintf(label, sizeof label, "PKBACK# %03zu", d + 1);
      fs::path disk = fs::path(temporary) / ("disk" + std::to_string(d + 1));
      fs::create_directory(disk);
      WriteBytes(disk / ".windows-label", Bytes(label, label + strlen(label)));
      if (d == 0 && zip_volumes) WriteBytes(disk / out.filename(), image);
      std::string name = d == 0 && !zip_volumes ? out.filename().string()
                                                 : stem + (zip_volumes ? ".ZIP" : ".EXE");
      WriteBytes(disk / name, volumes[d]);
      printf("disk %zu: label \"%s\"\n", d + 1, label);
    }
    std::error_code ignored;
    fs::remove_all(target, ignored);
    fs::rename(temporary, target);
  } catch (const fs::filesystem_error& error) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    Fail("cannot write " + target.string() + ": " + error.what());
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    throw;
  }
}
#endif
