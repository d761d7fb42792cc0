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
                     uint64_t, bool, bool, const std::string&) {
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
#include <memory>

#include "startup/image.h"
#include "tools/sfx_build/builder.h"

namespace fs = std::filesystem;

#define LOCAL_SIGNATURE 0x04034B50u
#define CENTRAL_SIGNATURE 0x02014B50u
#define END_SIGNATURE 0x06054B50u
#define SPANNING_MARKER 0x08074B50u
#define IGNORED_FLAG 0x1u

namespace {

// The archive laid out as for a single file, offsets counted from its start,
// in a scratch file beside the output that goes away with its OutFile.
struct LaidOut {
  std::unique_ptr<OutFile> file;
  ArchiveResult result;
};

LaidOut LayOutArchive(const std::string& input, bool folder, const BuildSettings& settings,
                      const std::string& output, Progress& progress) {
  LaidOut laid;
  laid.file = std::make_unique<OutFile>(output + ".archive");
  laid.result = folder ? ZipFolder(input, *laid.file, 0, settings, progress)
                       : CopyArchive(input, *laid.file, 0, settings, progress);
  return laid;
}

// Bytes of the laid-out archive, never past its end.
Bytes Slice(const LaidOut& archive, uint64_t at, size_t n) {
  if (at + n > archive.result.end) Fail("the archive is cut short");
  Bytes b(n);
  if (n) archive.file->ReadAt(at, b.data(), n);
  return b;
}

// The signature at `at`, 0 where none fits.
uint32_t Signature(const LaidOut& archive, uint64_t at) {
  return at + 4 <= archive.result.end ? Long(Slice(archive, at, 4), 0) : 0;
}

struct Placement {
  size_t disk;    // 0-based
  size_t offset;  // within the volume file
};

// The volume files, each written as it fills: disk1/, disk2/, ... under
// `folder`, each with its label. Only the sizes stay behind, for the offsets
// of the central directory. A message names a file by its place in `shown`,
// the folder the set will be, not in the scratch folder that goes with it.
class VolumeWriter {
 public:
  VolumeWriter(uint64_t limit, const fs::path& folder, const fs::path& shown, const fs::path& output,
               const Bytes& image, bool zip_volumes)
      : limit_(limit), folder_(folder), shown_(shown), output_(output), image_(image), zip_volumes_(zip_volumes) {
    Open();
  }
  ~VolumeWriter() {
    if (file_) fclose(file_);
  }
  VolumeWriter(const VolumeWriter&) = delete;
  VolumeWriter& operator=(const VolumeWriter&) = delete;

  size_t Room() const { return (size_t)(limit_ - size_); }
  size_t Disks() const { return starts_.size(); }
  void NextVolume() {
    Close();
    starts_.push_back(starts_.back() + size_);
    size_ = 0;
    Open();
  }
  // A record that must stay whole in one volume.
  Placement Whole(const uint8_t* p, size_t n) {
    if (n > limit_) Fail("--span " + std::to_string(limit_) + " is too small for a record of " +
                         std::to_string(n) + " bytes");
    if (n > Room()) NextVolume();
    Placement at{Disks() - 1, size_};
    Put(p, n);
    return at;
  }
  // Member data at `from` in the archive, cut wherever a volume is full; with
  // `tail` bytes that must follow its last byte in the same volume (a data
  // descriptor).
  void Data(const LaidOut& archive, uint64_t from, size_t n, size_t tail) {
    while (n > 0) {
      size_t take = n + tail <= Room() ? n : std::min(n - 1, Room());
      if (take == 0) {
        NextVolume();
        continue;
      }
      n -= take;
      while (take > 0) {
        size_t piece = std::min(take, (size_t)kPiece);
        buffer_.resize(piece);
        archive.file->ReadAt(from, buffer_.data(), piece);
        Put(buffer_.data(), piece);
        from += piece;
        take -= piece;
      }
      if (n > 0) NextVolume();
    }
  }
  // Where a place lies in the volumes joined into one file; a disk past the
  // last one starts where the set ends.
  uint64_t Joined(const Placement& p) const {
    uint64_t start = p.disk < starts_.size() ? starts_[p.disk] : starts_.back() + size_;
    return start + p.offset;
  }
  // Closes the last volume; the bytes of the whole set.
  uint64_t Finish() {
    Close();
    return starts_.back() + size_ + (zip_volumes_ ? image_.size() : 0);
  }

 private:
  static constexpr size_t kPiece = 1 << 20;
  uint64_t limit_;
  fs::path folder_, shown_, output_;
  const Bytes& image_;
  bool zip_volumes_;
  std::vector<uint64_t> starts_{0};  // of each volume in the joined set
  uint64_t size_ = 0;                // of the last volume so far
  FILE* file_ = nullptr;
  fs::path path_;
  Bytes buffer_;

  void Open() {
    size_t d = Disks();
    if (d > 0xFFFF) Fail("more than 65535 disks");
    char label[32];
    snprintf(label, sizeof label, "PKBACK# %03zu", d);
    fs::path disk = folder_ / ("disk" + std::to_string(d));
    fs::create_directory(disk);
    WriteBytes(disk / ".windows-label", Bytes(label, label + strlen(label)));
    if (d == 1 && zip_volumes_) WriteBytes(disk / output_.filename(), image_);
    std::string name = d == 1 && !zip_volumes_ ? output_.filename().string()
                                               : output_.stem().string() + (zip_volumes_ ? ".ZIP" : ".EXE");
    path_ = disk / name;
    file_ = fopen(path_.c_str(), "wb");
    if (!file_) CannotWrite(path_);
  }
  void Put(const uint8_t* p, size_t n) {
    if (n && fwrite(p, 1, n, file_) != n) CannotWrite(path_);
    size_ += n;
  }
  void Close() {
    FILE* file = file_;
    file_ = nullptr;
    if (file && fclose(file) != 0) CannotWrite(path_);
  }
  [[noreturn]] void CannotWrite(const fs::path& path) const {
    const char* why = strerror(errno);
    Fail("cannot write " + (shown_ / path.lexically_relative(folder_)).string() + ": " + why);
  }
  void WriteBytes(const fs::path& path, const Bytes& data) {
    FILE* file = fopen(path.c_str(), "wb");
    bool ok = file && fwrite(data.data(), 1, data.size(), file) == data.size();
    if (file && fclose(file) != 0) ok = false;
    if (!ok) CannotWrite(path);
  }
};

// The self-extractor for disk 1: the header strings run to the end of the
// file, the archive is requested from the disk, the CRC is made anew.
Bytes SpannedImage(const Bytes& stub, const LaidOut& archive, ImageOptions options,
                   bool zip_volumes) {
  bool crc = options.image_crc;
  options.image_crc = false;
  options.flags |= BF_SPANNED | (zip_volumes ? 0 : BF_VOLUMES_EXE) | (archive.result.encrypted ? BF_ENCRYPTED : 0);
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
  PutLong(image, b + offsetof(BuildParameterBlock, total_size), archive.result.total_size);
  if (crc) SealImageCrc(image, b, image.size());
  return image;
}

}  // namespace

void BuildSpannedSet(const Bytes& stub, const std::string& input, bool folder,
                     const BuildSettings& settings, const ImageOptions& options, uint64_t limit,
                     bool zip_volumes, bool quiet, const std::string& output) {
  double started = Seconds();
  Progress progress;
  progress.show = !quiet && StderrIsTerminal();
  LaidOut archive = LayOutArchive(input, folder, settings, output, progress);
  progress.Update(true);
  const uint64_t size = archive.result.end;
  Bytes image = SpannedImage(stub, archive, options, zip_volumes);
  if (!zip_volumes && image.size() + 8 > limit)
    Fail("--span " + std::to_string(limit) + " leaves no room on disk 1 beside the " +
         std::to_string(image.size()) + "-byte self-extractor");

  // The folder of disks, made under a temporary name and put in place whole.
  fs::path out(output);
  fs::path target = out;
  target.replace_extension(".disks");
  std::string temporary = target.string() + ".XXXXXX";
  if (!mkdtemp(&temporary[0])) Fail("cannot write " + target.string() + ": " + strerror(errno));
  size_t disks = 0;
  uint64_t bytes_out = 0;
  try {
    VolumeWriter writer(limit, temporary, target, out, image, zip_volumes);
    if (!zip_volumes) writer.Whole(image.data(), image.size());  // disk 1 is the self-extractor
    static const uint8_t marker[4] = {'P', 'K', 7, 8};
    writer.Whole(marker, 4);

    std::map<uint32_t, Placement> moved;  // local header: old offset -> place
    uint64_t at = 0;
    while (Signature(archive, at) == LOCAL_SIGNATURE) {
      Bytes header = Slice(archive, at, 30);
      uint16_t flags = Word(header, 6);
      size_t body = 26 + Word(header, 26) + Word(header, 28) + ((flags & 1) ? 12 : 0);
      uint32_t compressed = Long(header, 18);
      if (body - 26 > (size_t)Word(header, 26) + Word(header, 28) && compressed < 12)
        Fail("an encrypted member is shorter than its encryption header");
      moved[(uint32_t)at] = writer.Whole(header.data(), 4);
      Bytes rest = Slice(archive, at + 4, body);
      writer.Whole(rest.data(), rest.size());
      uint64_t data_at = at + 4 + body;
      size_t data_length = compressed - ((flags & 1) ? 12 : 0);
      size_t tail = (flags & 8) ? 16 : 0;
      if (data_at + data_length + tail > size) Fail("the archive is cut short");
      writer.Data(archive, data_at, data_length, tail);
      if (tail) {
        Bytes descriptor = Slice(archive, data_at + data_length, tail);
        writer.Whole(descriptor.data(), tail);
      }
      at = data_at + data_length + tail;
    }
    // The central directory, every record pointing at its header's new place.
    size_t central_disk = 0, central_size = 0;
    uint64_t central_joined = 0;
    size_t count = 0, on_disk = 0;  // records, and those on the last disk so far
    while (Signature(archive, at) == CENTRAL_SIGNATURE) {
      Bytes record = Slice(archive, at, 46);
      size_t length = 46 + Word(record, 28) + Word(record, 30) + Word(record, 32);
      record = Slice(archive, at, length);
      auto place = moved.find(Long(record, 42));
      if (place == moved.end()) Fail("a central directory record points at no local header");
      PutWord(record, 34, (uint16_t)place->second.disk);
      PutLong(record, 42, (uint32_t)writer.Joined(place->second));
      size_t disks_before = writer.Disks();
      Placement p = writer.Whole(record.data(), record.size());
      on_disk = writer.Disks() == disks_before && count > 0 ? on_disk + 1 : 1;
      if (count++ == 0) {
        central_disk = p.disk;
        central_joined = writer.Joined(p);
      }
      central_size += length;
      at += length;
    }
    if (at + 22 > size || Signature(archive, at) != END_SIGNATURE) Fail("the archive has no end record");
    Bytes end = Slice(archive, at, 22 + Word(Slice(archive, at + 20, 2), 0));
    if (count == 0) central_disk = writer.Disks() - 1;
    // The end record goes where it fits; it names the disk it lies on and
    // counts the central records there.
    bool moves_on = end.size() > writer.Room();
    size_t last = moves_on ? writer.Disks() : writer.Disks() - 1;
    if (last + 1 > 0xFFFF) Fail("more than 65535 disks");
    PutWord(end, 4, (uint16_t)last);
    PutWord(end, 6, (uint16_t)central_disk);
    PutLong(end, 12, (uint32_t)central_size);
    PutLong(end, 16, (uint32_t)(count ? central_joined : writer.Joined({last, 0})));
    PutWord(end, 8, (uint16_t)(moves_on ? 0 : on_disk));
    PutWord(end, 10, (uint16_t)count);
    writer.Whole(end.data(), end.size());
    bytes_out = writer.Finish();
    disks = writer.Disks();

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
  for (size_t d = 1; d <= disks; d++) printf("disk %zu: label \"PKBACK# %03zu\"\n", d, d);
  if (!quiet)
    PrintSummary(target.string(), archive.result, bytes_out,
                 " on " + std::to_string(disks) + (disks == 1 ? " disk" : " disks"), started);
}
#endif
