// Zipping a folder: one entry per folder (empty ones too) and per file, in
// name order, files deflated by libdeflate at level 10 (it beats zlib's best
// by a few per cent on text and binaries alike) or stored when that is no
// smaller.
#include <dirent.h>
#include <errno.h>
#include <libdeflate.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>

#include "tools/sfx_build/builder.h"

#define DEFLATE_LEVEL 10
#define ATTRIBUTE_FOLDER 0x10
#define ATTRIBUTE_ARCHIVE 0x20

struct FolderEntry {
  std::string name;  // relative, '/' separated, folders ending in '/'
  std::string path;  // on this machine
  bool folder;
  time_t modified;
};

struct Identity {
  dev_t device;
  ino_t inode;
};

static std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + strerror(errno);
}

// Walks `dir` in name order; `ancestors` guards against a link back up.
static void Collect(const std::string& dir, const std::string& prefix,
                    std::vector<FolderEntry>& entries, std::vector<Identity>& ancestors) {
  DIR* stream = opendir(dir.c_str());
  if (!stream) Fail(Reason("cannot read folder", dir));
  std::vector<std::string> names;
  while (dirent* e = readdir(stream))
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  closedir(stream);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    std::string path = dir + "/" + name;
    struct stat st;
    // Links are followed: the archive holds what they point to.
    if (stat(path.c_str(), &st) != 0) Fail(Reason("cannot read", path));
    if (S_ISDIR(st.st_mode)) {
      for (const Identity& a : ancestors)
        if (a.device == st.st_dev && a.inode == st.st_ino) Fail("folder loop through a link at " + path);
      entries.push_back({prefix + name + "/", path, true, st.st_mtime});
      ancestors.push_back({st.st_dev, st.st_ino});
      Collect(path, prefix + name + "/", entries, ancestors);
      ancestors.pop_back();
    } else if (S_ISREG(st.st_mode)) {
      if ((uint64_t)st.st_size >= 0xFFFFFFFFu) Fail("file too large for a ZIP archive without Zip64: " + path);
      entries.push_back({prefix + name, path, false, st.st_mtime});
    } else {
      Fail("not a file or folder: " + path);
    }
  }
}

static Bytes ReadWhole(const std::string& path) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) Fail(Reason("cannot read", path));
  Bytes data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + n);
  bool failed = ferror(file);
  fclose(file);
  if (failed) Fail(Reason("cannot read", path));
  return data;
}

// DOS date and time in local time, held to the years DOS can count.
static void DosTime(time_t t, uint16_t* date, uint16_t* time_of_day) {
  struct tm local;
  if (!localtime_r(&t, &local) || local.tm_year < 80) {
    *date = (0 << 9) | (1 << 5) | 1;
    *time_of_day = 0;
    return;
  }
  if (local.tm_year > 207) {
    *date = (127 << 9) | (12 << 5) | 31;
    *time_of_day = (23 << 11) | (59 << 5) | 29;
    return;
  }
  *date = (uint16_t)(((local.tm_year - 80) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  *time_of_day = (uint16_t)((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
}

static bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Names that other readers should take as UTF-8 get flag bit 11.
static bool IsUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    size_t more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
    if (more > 3) return false;
    for (size_t k = 1; k <= more; k++)
      if (i + k >= s.size() || ((unsigned char)s[i + k] & 0xC0) != 0x80) return false;
    i += more + 1;
  }
  return true;
}

Bytes ZipFolder(const std::string& folder) {
  struct stat st;
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) Fail(Reason("cannot read folder", folder));
  std::vector<FolderEntry> entries;
  std::vector<Identity> ancestors{{st.st_dev, st.st_ino}};
  Collect(folder, "", entries, ancestors);
  if (entries.size() > 0xFFFF) Fail("more than 65535 entries in " + folder);

  libdeflate_compressor* compressor = libdeflate_alloc_compressor(DEFLATE_LEVEL);
  if (!compressor) Fail("out of memory");
  Bytes zip, directory;
  for (const FolderEntry& e : entries) {
    Bytes content = e.folder ? Bytes() : ReadWhole(e.path);
    uint32_t crc = Crc32(content.data(), content.size());
    uint16_t method = 0;
    Bytes packed;
    if (!content.empty()) {
      packed.resize(libdeflate_deflate_compress_bound(compressor, content.size()));
      size_t n = libdeflate_deflate_compress(compressor, content.data(), content.size(), packed.data(),
                                             packed.size());
      if (n > 0 && n < content.size()) {
        packed.resize(n);
        method = 8;
      }
    }
    const Bytes& data = method == 8 ? packed : content;
    if ((uint64_t)zip.size() + 30 + e.name.size() + data.size() >= 0xFFFFFFFFu)
      Fail("folder too large for a ZIP archive without Zip64: " + folder);
    uint16_t date, time_of_day;
    DosTime(e.modified, &date, &time_of_day);
    uint16_t flags = !IsAscii(e.name) && IsUtf8(e.name) ? 0x0800 : 0;
    uint32_t offset = (uint32_t)zip.size();

    AppendLong(zip, 0x04034B50u);
    AppendWord(zip, 20);
    AppendWord(zip, flags);
    AppendWord(zip, method);
    AppendWord(zip, time_of_day);
    AppendWord(zip, date);
    AppendLong(zip, crc);
    AppendLong(zip, (uint32_t)data.size());
    AppendLong(zip, (uint32_t)content.size());
    AppendWord(zip, (uint16_t)e.name.size());
    AppendWord(zip, 0);
    zip.insert(zip.end(), e.name.begin(), e.name.end());
    zip.insert(zip.end(), data.begin(), data.end());

    AppendLong(directory, 0x02014B50u);
    AppendWord(directory, 20);  // made by MS-DOS, version 2.0: attributes are DOS ones
    AppendWord(directory, 20);
    AppendWord(directory, flags);
    AppendWord(directory, method);
    AppendWord(directory, time_of_day);
    AppendWord(directory, date);
    AppendLong(directory, crc);
    AppendLong(directory, (uint32_t)data.size());
    AppendLong(directory, (uint32_t)content.size());
    AppendWord(directory, (uint16_t)e.name.size());
    AppendWord(directory, 0);
    AppendWord(directory, 0);
    AppendWord(directory, 0);
    AppendWord(directory, 0);
    AppendLong(directory, e.folder ? ATTRIBUTE_FOLDER : ATTRIBUTE_ARCHIVE);
    AppendLong(directory, offset);
    directory.insert(directory.end(), e.name.begin(), e.name.end());
  }
  libdeflate_free_compressor(compressor);
  if ((uint64_t)zip.size() + directory.size() + 22 >= 0xFFFFFFFFu)
    Fail("folder too large for a ZIP archive without Zip64: " + folder);
  uint32_t directory_offset = (uint32_t)zip.size();
  zip.insert(zip.end(), directory.begin(), directory.end());
  AppendLong(zip, 0x06054B50u);
  AppendWord(zip, 0);
  AppendWord(zip, 0);
  AppendWord(zip, (uint16_t)entries.size());
  AppendWord(zip, (uint16_t)entries.size());
  AppendLong(zip, (uint32_t)directory.size());
  AppendLong(zip, directory_offset);
  AppendWord(zip, 0);
  return zip;
}
