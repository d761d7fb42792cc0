// Files, folders, times and the terminal on Linux (POSIX calls).
#ifndef _WIN32
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "tools/sfx_build/builder.h"

// The errno value is passed in rather than read here, because the calls made between the failure
// and this message may change errno.
static std::string Reason(const std::string& what, const std::string& path, int error) {
  return what + " " + path + ": " + strerror(error);
}

InFile::InFile(const std::string& path, const char* what) : handle_(-1), size_(0), path_(path) {
  // O_CLOEXEC keeps the descriptor out of any program this process starts.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(Reason(std::string("cannot open ") + what, path, errno));
  struct stat st;
  // Only regular files are accepted; a folder is reported with EISDIR, so the message says what it
  // is.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // Saved before close can overwrite errno.
    int error = errno;
    close(fd);
    Fail(Reason(std::string("cannot read ") + what, path, S_ISDIR(st.st_mode) ? EISDIR : error));
  }
  handle_ = fd;
  size_ = (uint64_t)st.st_size;
}

InFile::~InFile() {
  if (handle_ >= 0) close((int)handle_);
}

// pread takes the offset on each call, so no shared file position is needed and a const object can
// read anywhere. Short reads loop, EINTR retries, and a zero-byte read means the file shrank after
// its size was taken.
void InFile::Read(uint64_t offset, void* to, size_t n) const {
  uint8_t* p = static_cast<uint8_t*>(to);
  while (n > 0) {
    ssize_t got = pread((int)handle_, p, n, (off_t)offset);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Fail(Reason("cannot read", path_, errno));
    if (got == 0) Fail("cannot read " + path_ + ": it ends early (changed while building?)");
    p += got;
    n -= (size_t)got;
    offset += (uint64_t)got;
  }
}

OutFile::OutFile(const std::string& path) : handle_(-1), path_(path) {
  // mkstemp replaces the six X's and creates the file exclusively beside the final name, so the
  // later rename stays on one file system.
  temporary_ = path + ".XXXXXX";
  int fd = mkstemp(&temporary_[0]);
  if (fd < 0) Fail(Reason("cannot write", path, errno));
  handle_ = fd;
}

// handle_ is reset before the checks, so a failure here does not lead the destructor to close the
// descriptor again. fsync makes the data durable before the rename publishes it.
void OutFile::Close() {
  if (handle_ < 0) return;
  int fd = (int)handle_;
  handle_ = -1;
  if (fsync(fd) != 0 || close(fd) != 0) Fail(Reason("cannot write", path_, errno));
}

// Runs on every way out, including unwinding after a failure, and unlinks an uncommitted
// temporary; Commit clears temporary_, so a finished output is kept.
OutFile::~OutFile() {
  if (handle_ >= 0) close((int)handle_);
  if (!temporary_.empty()) unlink(temporary_.c_str());
}

void OutFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // size_ is the highest end written, not a byte count: patching earlier bytes leaves it
  // unchanged.
  if (offset + n > size_) size_ = offset + n;
  while (n > 0) {
    ssize_t done = pwrite((int)handle_, p, n, (off_t)offset);
    if (done < 0 && errno == EINTR) continue;
    // A write that moves nothing would loop forever, so it fails with EIO.
    if (done <= 0) Fail(Reason("cannot write", path_, done < 0 ? errno : EIO));
    p += done;
    n -= (size_t)done;
    offset += (uint64_t)done;
  }
}

// The data is flushed and closed before signing or renaming, so both see the complete image.
void OutFile::Commit(const SignOptions& sign) {
  Close();
  if (!sign.certificate.empty()) {
    // The signer writes only to a new name: one in a private folder.
    std::string folder = path_ + ".XXXXXX";
    // mkdtemp creates a folder that only this process made, so the signed file's name inside it is
    // not already taken.
    if (!mkdtemp(&folder[0])) Fail(Reason("cannot write", path_, errno));
    std::string signed_image = folder + "/signed.exe";
    try {
      // On failure the private folder is removed and the failure passed on; the destructor still
      // removes the unsigned temporary.
      SignImage(sign, temporary_, signed_image);
    } catch (const BuildFailure&) {
      rmdir(folder.c_str());
      throw;
    }
    // The signed image takes over the temporary's name. The error is kept so that the cleanup
    // calls below cannot change it.
    int error = rename(signed_image.c_str(), temporary_.c_str()) != 0 ? errno : 0;
    unlink(signed_image.c_str());
    rmdir(folder.c_str());
    if (error) Fail(Reason("cannot write", path_, error));
  }
  // The umask can only be read by setting it, so it is set to 0 and restored at once. mkstemp
  // creates the file as 0600; the chmod gives it the permissions of a new executable under the
  // user's mask, for example 0755 with mask 022.
  mode_t mask = umask(0);
  umask(mask);
  if (chmod(temporary_.c_str(), 0777 & ~mask) != 0) Fail(Reason("cannot write", path_, errno));
  // rename replaces any existing output in one step.
  if (rename(temporary_.c_str(), path_.c_str()) != 0) Fail(Reason("cannot write", path_, errno));
  // Cleared so the destructor leaves the name alone once the file has moved.
  temporary_.clear();
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Device and inode number together identify a folder even when it is reached through different
// paths or links.
bool FolderIdentity(const std::string& path, uint64_t identity[2]) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  identity[0] = (uint64_t)st.st_dev;
  identity[1] = (uint64_t)st.st_ino;
  return true;
}

bool ReadWholeFile(const std::string& path, Bytes* data, std::string* why) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) {
    *why = strerror(errno);
    return false;
  }
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) data->insert(data->end(), chunk, chunk + n);
  bool failed = ferror(file);
  fclose(file);
  if (failed) *why = "read error";
  return !failed;
}

std::vector<FolderItem> ListFolder(const std::string& path) {
  DIR* stream = opendir(path.c_str());
  if (!stream) Fail(Reason("cannot read folder", path, errno));
  std::vector<FolderItem> items;
  while (dirent* e = readdir(stream)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    std::string full = path + "/" + e->d_name;
    struct stat st;
    // Links are followed: the archive holds what they point to.
    if (stat(full.c_str(), &st) != 0) {
      int error = errno;
      closedir(stream);
      Fail(Reason("cannot read", full, error));
    }
    // Anything else a name resolves to, such as a device or pipe, stops the build instead of being
    // skipped.
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      closedir(stream);
      Fail("not a file or folder: " + full);
    }
    items.push_back({e->d_name, S_ISDIR(st.st_mode) != 0, (uint64_t)st.st_size, (int64_t)st.st_mtime,
                     {(uint64_t)st.st_dev, (uint64_t)st.st_ino}});
  }
  closedir(stream);
  return items;
}

// DOS dates hold years 1980 to 2107, and tm_year counts from 1900, so 80 is 1980 and 207 is 2107.
// Earlier times become 1980-01-01 00:00 and later ones 2107-12-31 23:59:58.
void DosTime(int64_t modified, uint16_t* date, uint16_t* time_of_day) {
  time_t t = (time_t)modified;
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
  // A leap second of 60 is held at 59 so that the halved seconds fit the 5-bit field (at most 29).
  // For example, 14:07:09 is stored as (14<<11)|(7<<5)|4.
  int seconds = local.tm_sec > 59 ? 59 : local.tm_sec;
  *time_of_day = (uint16_t)((local.tm_hour << 11) | (local.tm_min << 5) | (seconds / 2));
}

bool StderrIsTerminal() { return isatty(2) != 0; }

// The monotonic clock does not move when the system clock is set, so differences stay valid for
// progress throttling and timing.
double Seconds() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}
#endif
