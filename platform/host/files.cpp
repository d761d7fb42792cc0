// Host stand-in: files by integer handle over POSIX, folders, drives mapped
// to host folders (like Wine's drive mapping), volume labels and file times.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "platform/host/machine.h"

static bool IsSeparator(char c) { return c == '\\' || c == '/'; }

void HostMapDrive(char letter, const char* host_folder, UINT drive_type) {
  std::string folder = host_folder;
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  host.drives[(char)toupper(letter)] = HostDrive{folder, drive_type};
}

void HostUnmapDrive(char letter) { host.drives.erase((char)toupper(letter)); }

static bool SameFolderState(const struct stat& st, const HostListing& listing) {
  return st.st_dev == listing.device && st.st_ino == listing.inode &&
         st.st_ctim.tv_sec == listing.changed.tv_sec && st.st_ctim.tv_nsec == listing.changed.tv_nsec;
}

static void AddName(HostListing* listing, std::string name) {
  size_t index = listing->names.size();
  std::string key;
  if (HostNameCaseKey(name, &key))
    listing->first_with_key.try_emplace(std::move(key), index, 0).first->second.second++;
  else
    listing->keyless.push_back(index);
  listing->names.push_back(std::move(name));
}

// The entry of `folder` that is `element` without regard to case, into
// `element`. A folder is read once, not for every member put into it: its
// names are kept while its change time stays what it was then, or what it
// became when this process added a name (NoteNewEntry). `folder_stat` is the
// folder's stat when the caller has just made it, else null. `*exact` (when
// given) tells whether the name as given is in the folder: 1 or 0, or -1 when
// the names do not tell (several differ only in case, or the folder cannot
// be read).
static bool FindInFolder(const std::string& folder, std::string* element,
                         const struct stat* folder_stat, int* exact = nullptr) {
  if (exact) *exact = -1;
  struct stat st;
  if (folder_stat)
    st = *folder_stat;
  else if (stat(folder.c_str(), &st) != 0)
    return false;
  auto kept = host.listings.find(folder);
  if (kept == host.listings.end() || !SameFolderState(st, kept->second)) {
    HostListing listing{st.st_dev, st.st_ino, st.st_ctim, {}, {}, {}};
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (dirent* entry = readdir(dir)) AddName(&listing, entry->d_name);
    closedir(dir);
    kept = host.listings.insert_or_assign(folder, std::move(listing)).first;
  }
  const HostListing& listing = kept->second;
  size_t first = listing.names.size();
  std::string key;
  if (HostNameCaseKey(*element, &key)) {
    auto found = listing.first_with_key.find(key);
    if (found != listing.first_with_key.end()) first = found->second.first;
    // A name that does not decode is never the valid name as given.
    if (exact && found == listing.first_with_key.end()) *exact = 0;
    if (exact && found != listing.first_with_key.end() && found->second.second == 1)
      *exact = listing.names[first] == *element;
    if (exact && *exact == 1) return true;
    for (size_t i : listing.keyless) {
      if (i > first) break;
      if (HostSameNameIgnoringCase(listing.names[i], *element)) first = i;
    }
  } else {
    for (size_t i = 0; i < first; i++)
      if (HostSameNameIgnoringCase(listing.names[i], *element)) first = i;
  }
  if (first == listing.names.size()) return false;
  *element = listing.names[first];
  return true;
}

// After this process made `host_path`: its folder's kept names gain it.
static void NoteNewEntry(const std::string& host_path) {
  size_t slash = host_path.rfind('/');
  if (slash == std::string::npos) return;
  auto kept = host.listings.find(host_path.substr(0, slash));
  struct stat st;
  if (kept == host.listings.end()) return;
  if (stat(kept->first.c_str(), &st) != 0) {
    host.listings.erase(kept);
    return;
  }
  AddName(&kept->second, host_path.substr(slash + 1));
  kept->second.changed = st.st_ctim;
}

// Each element below the drive's folder found as Windows finds it, without
// regard to case; an element that exists in no case (a name to be created)
// stays as given, and so does the rest after it. `*absent` tells that the
// result names nothing: an element exists in no case.
static std::string FindIgnoringCase(const std::string& folder, const std::string& rest,
                                    bool* absent) {
  struct stat st;
  size_t whole = rest.size();
  if (whole && rest[whole - 1] == '/') whole--;
  size_t parent_end = whole ? rest.rfind('/', whole - 1) : std::string::npos;
  // Most paths exist as given but for their last element, or in full: the
  // last element is looked for in its folder's names, which the folder's
  // own lstat shows to be current (a folder as such, no link to one).
  if (parent_end != std::string::npos && parent_end != 0 && whole > parent_end + 1) {
    std::string parent = folder + "/" + rest.substr(0, parent_end);
    if (lstat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
      std::string given = rest.substr(parent_end + 1, whole - parent_end - 1);
      std::string element = given;
      int exact;
      bool found = FindInFolder(parent, &element, &st, &exact);
      struct stat entry;
      if (exact < 0 && lstat((parent + "/" + given).c_str(), &entry) == 0) {
        element = given;
        found = true;
      }
      *absent = !found;
      std::string result = parent + "/" + (found ? element : given);
      if (whole < rest.size()) result += '/';
      return result;
    }
  }
  std::string result = folder;
  bool searching = true;
  size_t at = 0;
  while (at < rest.size()) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    std::string element = rest.substr(at, end - at);
    std::string parent = result.empty() ? "/" : result;
    if (searching && !element.empty() && lstat((result + "/" + element).c_str(), &st) != 0)
      searching = FindInFolder(parent, &element, nullptr);
    result += "/" + element;
    at = end + 1;
  }
  if (!rest.empty() && rest.back() == '/') result += '/';
  *absent = !searching;
  return result;
}

// "X:\a\b" -> the mapped folder + "/a/b", names found without regard to
// case. The path is in UTF-8 (the ANSI calls convert theirs from 1252 first).
// A path without a drive is taken from the current drive or folder; network
// paths have no host form. `*absent` as FindIgnoringCase sets it.
static bool FindHostPath(const char* path, std::string* out, bool* absent) {
  std::string full;
  if (path[0] && path[1] == ':') {
    full = path;
    if (full.size() == 2 || !IsSeparator(full[2])) {
      // Drive-relative: relative to the current folder when on that drive.
      std::string rest = full.substr(2);
      if (toupper(host.current_directory[0]) == toupper(path[0]))
        full = host.current_directory + (rest.empty() ? "" : "\\" + rest);
      else
        full = full.substr(0, 2) + "\\" + rest;
    }
  } else if (IsSeparator(path[0]) && IsSeparator(path[1])) {
    return false;
  } else if (IsSeparator(path[0])) {
    full = host.current_directory.substr(0, 2) + path;
  } else {
    full = host.current_directory + "\\" + path;
  }
  auto drive = host.drives.find((char)toupper(full[0]));
  if (drive == host.drives.end()) return false;
  std::string rest(full, std::min<size_t>(3, full.size()));
  std::replace(rest.begin(), rest.end(), '\\', '/');
  std::string result = FindIgnoringCase(drive->second.folder, rest, absent);
  if (result.empty()) result = "/";
  *out = result;
  return true;
}

bool HostPathFromWindows(const char* path, std::string* out) {
  bool absent;
  return FindHostPath(path, out, &absent);
}

// The ANSI calls read their bytes in code page 1252, as Windows does.
static bool HostPathFromAnsi(const char* path, std::string* out, bool* absent) {
  return FindHostPath(HostAnsiToUtf8(path).c_str(), out, absent);
}
static bool HostPathFromWide(const WCHAR* path, std::string* out, bool* absent) {
  return FindHostPath(HostWideToUtf8(path).c_str(), out, absent);
}

std::string HostPathToWindows(const std::string& host_path) {
  // The drive with the longest matching folder wins.
  char best = 0;
  size_t best_length = 0;
  for (auto& [letter, drive] : host.drives) {
    const std::string& f = drive.folder;
    bool inside = host_path.compare(0, f.size(), f) == 0 &&
                  (host_path.size() == f.size() || host_path[f.size()] == '/');
    if (inside && (best == 0 || f.size() > best_length)) {
      best = letter;
      best_length = f.size();
    }
  }
  if (!best) return host_path;
  std::string result(1, best);
  result += ':';
  for (size_t i = best_length; i < host_path.size(); i++)
    result += host_path[i] == '/' ? '\\' : host_path[i];
  if (result.size() == 2) result += '\\';
  return result;
}

// Reads come from a buffer filled 64 KB at a time, as a system's file cache
// would serve them: the program still makes the same calls, without a kernel
// call for each header field. One file at a time: the archive being read.
static struct {
  int fd = -1;
  off_t start = 0;  // file offset of data[0]
  size_t length = 0, position = 0;
  uint8_t data[65536];
} read_ahead;

// Gives the descriptor its logical position back and forgets the buffer.
static void DropReadAhead(int fd) {
  if (read_ahead.fd != fd || fd < 0) return;
  lseek(fd, read_ahead.start + (off_t)read_ahead.position, SEEK_SET);
  read_ahead.fd = -1;
}

// A descriptor number seen again was closed behind our back.
void HostFileOpened(int fd) {
  if (fd >= 0 && fd == read_ahead.fd) read_ahead.fd = -1;
}

// Handles 0, 1 and 2 mean something else to the program: keep files above.
static HFILE KeepAboveStandard(int fd) {
  if (fd >= 0 && fd <= 2) {
    int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    close(fd);
    fd = moved;
  }
  HostFileOpened(fd);
  return fd;
}

HFILE _lopen(LPCSTR path, int mode) {
  std::string host_path;
  bool absent;
  if (!HostPathFromAnsi(path, &host_path, &absent) || absent) return HFILE_ERROR;
  int flags = (mode & 3) == OF_WRITE ? O_WRONLY : (mode & 3) == OF_READWRITE ? O_RDWR : O_RDONLY;
  struct stat st;
  if (stat(host_path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return HFILE_ERROR;
  return KeepAboveStandard(open(host_path.c_str(), flags | O_CLOEXEC));
}

// A folder of the name fails to open for writing (EISDIR), as it fails on
// Windows. A file that was there already leaves its folder as it was.
static HFILE CreateHostFile(const std::string& host_path, bool absent) {
  HFILE file = KeepAboveStandard(open(host_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file != HFILE_ERROR && absent) NoteNewEntry(host_path);
  return file;
}

HFILE _lcreat(LPCSTR path, int) {
  std::string host_path;
  bool absent;
  if (!HostPathFromAnsi(path, &host_path, &absent)) return HFILE_ERROR;
  return CreateHostFile(host_path, absent);
}

HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, void*, DWORD, DWORD, HANDLE) {
  std::string host_path;
  bool absent;
  if (!HostPathFromWide(path, &host_path, &absent)) return INVALID_HANDLE_VALUE;
  HFILE file = CreateHostFile(host_path, absent);
  return file == HFILE_ERROR ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>((intptr_t)file);
}

static UINT ReadDirect(int fd, LPVOID buffer, UINT count) {
  UINT total = 0;
  while (total < count) {
    ssize_t n = read(fd, static_cast<char*>(buffer) + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return total ? total : (UINT)HFILE_ERROR;
    if (n == 0) break;
    total += (UINT)n;
  }
  return total;
}

UINT _lread(HFILE file, LPVOID buffer, UINT count) {
  if (HostReadFault(&count) == HOST_FAULT_FAIL) return (UINT)HFILE_ERROR;
  if (read_ahead.fd != file) {
    DropReadAhead(read_ahead.fd);
    off_t at = lseek(file, 0, SEEK_CUR);
    if (at < 0) return ReadDirect(file, buffer, count);  // a pipe: nothing to buffer
    read_ahead.fd = file;
    read_ahead.start = at;
    read_ahead.length = read_ahead.position = 0;
  }
  UINT total = 0;
  while (total < count) {
    if (read_ahead.position == read_ahead.length) {
      read_ahead.start += (off_t)read_ahead.length;
      read_ahead.length = read_ahead.position = 0;
      ssize_t n = read(file, read_ahead.data, sizeof read_ahead.data);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return total ? total : (UINT)HFILE_ERROR;
      if (n == 0) break;
      read_ahead.length = (size_t)n;
    }
    size_t n = std::min<size_t>(count - total, read_ahead.length - read_ahead.position);
    memcpy(static_cast<char*>(buffer) + total, read_ahead.data + read_ahead.position, n);
    read_ahead.position += n;
    total += (UINT)n;
  }
  return total;
}

UINT _lwrite(HFILE file, LPCSTR buffer, UINT count) {
  DropReadAhead(file);
  if (HostWriteFault(&count) == HOST_FAULT_FAIL) return (UINT)HFILE_ERROR;
  UINT total = 0;
  while (total < count) {
    ssize_t n = write(file, buffer + total, count - total);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return total ? total : (UINT)HFILE_ERROR;
    total += (UINT)n;
  }
  return total;
}

LONG _llseek(HFILE file, LONG offset, int origin) {
  if (read_ahead.fd == file && origin != FILE_END) {
    // 64-bit whatever off_t is: a 2 GB step from near the end must not wrap.
    int64_t here = (int64_t)read_ahead.start + (int64_t)read_ahead.position;
    int64_t target = origin == FILE_CURRENT ? here + offset : offset;
    if (target >= read_ahead.start && target <= read_ahead.start + (off_t)read_ahead.length) {
      read_ahead.position = (size_t)(target - read_ahead.start);
      return target > 0x7FFFFFFF ? HFILE_ERROR : (LONG)target;
    }
  }
  DropReadAhead(file);
  int whence = origin == FILE_CURRENT ? SEEK_CUR : origin == FILE_END ? SEEK_END : SEEK_SET;
  off_t at = lseek(file, offset, whence);
  return at < 0 || at > 0x7FFFFFFF ? HFILE_ERROR : (LONG)at;
}

HFILE _lclose(HFILE file) {
  if (read_ahead.fd == file) read_ahead.fd = -1;
  return close(file) == 0 ? 0 : HFILE_ERROR;
}

// An exact-name search: the headless machine has no wildcards to match.
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  std::string host_path;
  struct stat st;
  bool absent;
  if (!HostPathFromAnsi(pattern, &host_path, &absent) || absent ||
      stat(host_path.c_str(), &st) != 0)
    return INVALID_HANDLE_VALUE;
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->nFileSizeLow = (DWORD)st.st_size;
  std::string name = host_path.substr(host_path.find_last_of('/') + 1);
  if (name.empty()) name = host_path;
  snprintf(data->cFileName, sizeof data->cFileName, "%s", HostUtf8ToAnsi(name).c_str());
  return reinterpret_cast<HANDLE>(1);
}

BOOL FindClose(HANDLE) { return TRUE; }

// An existing entry of the name in another case is that entry: no new folder
// (mkdir fails on it with EEXIST).
static BOOL CreateHostFolder(bool found, const std::string& host_path) {
  if (!found || mkdir(host_path.c_str(), 0777) != 0) return FALSE;
  NoteNewEntry(host_path);
  return TRUE;
}

BOOL DeleteFileA(LPCSTR path) {
  std::string host_path;
  bool absent;
  if (!HostPathFromAnsi(path, &host_path, &absent)) return FALSE;
  host.listings.clear();
  return unlink(host_path.c_str()) == 0;
}

BOOL CreateDirectoryA(LPCSTR path, void*) {
  std::string host_path;
  bool absent;
  bool found = HostPathFromAnsi(path, &host_path, &absent);
  return CreateHostFolder(found, host_path);
}

BOOL CreateDirectoryW(LPCWSTR path, void*) {
  std::string host_path;
  bool absent;
  bool found = HostPathFromWide(path, &host_path, &absent);
  return CreateHostFolder(found, host_path);
}

HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) {
  std::string host_path;
  struct stat st;
  bool absent;
  if (!HostPathFromWide(pattern, &host_path, &absent) || absent ||
      stat(host_path.c_str(), &st) != 0)
    return INVALID_HANDLE_VALUE;
  memset(data, 0, sizeof *data);
  data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
  data->nFileSizeLow = (DWORD)st.st_size;
  std::string name = host_path.substr(host_path.find_last_of('/') + 1);
  MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, data->cFileName, MAX_PATH);
  data->cFileName[MAX_PATH - 1] = 0;
  return reinterpret_cast<HANDLE>(1);
}

// The attributes of the entry a path names, found without regard to case;
// INVALID_FILE_ATTRIBUTES when there is none. `found`: mapped, and not absent
// in every case.
static DWORD HostFileAttributes(bool found, const std::string& host_path) {
  struct stat st;
  if (!found || stat(host_path.c_str(), &st) != 0) return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetFileAttributesA(LPCSTR path) {
  std::string host_path;
  bool absent;
  bool found = HostPathFromAnsi(path, &host_path, &absent) && !absent;
  return HostFileAttributes(found, host_path);
}

DWORD GetFileAttributesW(LPCWSTR path) {
  std::string host_path;
  bool absent;
  bool found = HostPathFromWide(path, &host_path, &absent) && !absent;
  return HostFileAttributes(found, host_path);
}

BOOL SetCurrentDirectoryA(LPCSTR path) {
  std::string host_path;
  struct stat st;
  bool absent;
  if (!HostPathFromAnsi(path, &host_path, &absent) || absent ||
      stat(host_path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return FALSE;
  host.current_directory = HostPathToWindows(host_path);
  return TRUE;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  std::string cwd = HostUtf8ToAnsi(host.current_directory);
  if (cwd.size() + 1 > size) return (DWORD)cwd.size() + 1;
  memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return (DWORD)cwd.size();
}

UINT GetDriveTypeA(LPCSTR root) {
  if (!root || !root[0] || root[1] != ':') return DRIVE_NO_ROOT_DIR;
  auto drive = host.drives.find((char)toupper(root[0]));
  return drive == host.drives.end() ? DRIVE_NO_ROOT_DIR : drive->second.type;
}

// The label of a mapped drive is the first line of .windows-label in its folder.
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, DWORD*, DWORD*, DWORD*,
                           LPSTR, DWORD) {
  if (!root || !root[0]) return FALSE;
  auto drive = host.drives.find((char)toupper(root[0]));
  if (drive == host.drives.end()) return FALSE;
  FILE* file = fopen((drive->second.folder + "/.windows-label").c_str(), "rb");
  std::string text;
  if (file) {
    int c;
    while ((c = fgetc(file)) != EOF && c != '\n' && c != '\r') text += (char)c;
    fclose(file);
  }
  if (label && label_size) snprintf(label, label_size, "%s", text.c_str());
  return TRUE;
}

// File times: 100-ns intervals since 1601-01-01.
static const int64_t kUnixEpochAsFileTime = 116444736000000000LL;

static FILETIME ToFileTime(int64_t value) {
  return FILETIME{(DWORD)(value & 0xFFFFFFFF), (DWORD)((uint64_t)value >> 32)};
}
static int64_t FromFileTime(const FILETIME* t) {
  return (int64_t)(((uint64_t)t->dwHighDateTime << 32) | t->dwLowDateTime);
}

// The local time as given, counted as if it were UTC.
BOOL DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME result) {
  int day = date & 31, month = (date >> 5) & 15, year = 1980 + (date >> 9);
  int hour = time >> 11, minute = (time >> 5) & 63, second = (time & 31) * 2;
  if (day < 1 || month < 1 || month > 12 || hour > 23 || minute > 59 || second > 59) return FALSE;
  static const int days_in[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day > days_in[month - 1] + (month == 2 && leap)) return FALSE;
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  int64_t seconds = (int64_t)timegm(&t);
  *result = ToFileTime(seconds * 10000000 + kUnixEpochAsFileTime);
  return TRUE;
}

// Local to UTC with the host's time zone (TZ) for that moment.
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  int64_t value = FromFileTime(local);
  time_t as_utc = (time_t)((value - kUnixEpochAsFileTime) / 10000000);
  struct tm broken;
  gmtime_r(&as_utc, &broken);
  broken.tm_isdst = -1;
  time_t real = mktime(&broken);
  if (real == (time_t)-1) return FALSE;
  *utc = ToFileTime((int64_t)real * 10000000 + kUnixEpochAsFileTime +
                    (value - kUnixEpochAsFileTime) % 10000000);
  return TRUE;
}

BOOL SetFileTime(HANDLE file, const FILETIME*, const FILETIME* access, const FILETIME* write) {
  struct timespec times[2];
  const FILETIME* source[2] = {access, write};
  for (int i = 0; i < 2; i++) {
    if (!source[i]) {
      times[i].tv_nsec = UTIME_OMIT;
      continue;
    }
    int64_t since_epoch = FromFileTime(source[i]) - kUnixEpochAsFileTime;
    times[i].tv_sec = (time_t)(since_epoch / 10000000);
    times[i].tv_nsec = (long)(since_epoch % 10000000) * 100;
  }
  return futimens((int)(intptr_t)file, times) == 0;
}
