// Files, folders, times and the terminal on Windows: the wide calls, so that
// any name on an NTFS volume is read right; UTF-8 everywhere inside.
#ifdef _WIN32
#include <windows.h>
#include <io.h>
#include <stdio.h>

#include "tools/sfx_build/builder.h"

// wmain below passes it the arguments after converting them to UTF-8.
int BuilderMain(int argc, char** argv);

// The empty string returns early because a zero-length input makes the conversion call fail.
static std::wstring Wide(const std::string& s) {
  if (s.empty()) return std::wstring();
  // Two passes: the first call, without a buffer, returns the length in UTF-16 units and the
  // second fills the string. MB_ERR_INVALID_CHARS makes bad UTF-8 fail instead of becoming
  // replacement characters.
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), (int)s.size(), nullptr, 0);
  if (n <= 0) Fail("not valid UTF-8: " + Shown(s));
  std::wstring w((size_t)n, L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), (int)s.size(), &w[0], n);
  return w;
}

// False for names that are not valid UTF-16 (a lone surrogate).
static bool Utf8(const wchar_t* w, std::string* out) {
  // The length is passed explicitly, so the result carries no terminating NUL to strip.
  // WC_ERR_INVALID_CHARS turns a lone surrogate into failure instead of a replacement character.
  int length = (int)wcslen(w);
  out->clear();
  if (length == 0) return true;
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, length, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out->resize((size_t)n);
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, w, length, &(*out)[0], n, nullptr, nullptr);
  return true;
}

// The system's text for an error code, with trailing line ends and full stops removed so it fits
// inside the builder's own sentence. When there is no text, or it cannot be converted, "error" and
// the number are used instead.
static std::string ErrorText(DWORD error) {
  wchar_t text[512];
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                           512, nullptr);
  while (n > 0 && (text[n - 1] == L'\n' || text[n - 1] == L'\r' || text[n - 1] == L'.')) text[--n] = 0;
  std::string out;
  if (n == 0 || !Utf8(text, &out)) out = "error " + std::to_string(error);
  return out;
}

// GetLastError is read here, so callers build the message before any call that could change it,
// such as CloseHandle or FindClose.
static std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + ErrorText(GetLastError());
}

InFile::InFile(const std::string& path, const char* what) : handle_(-1), size_(0), path_(path) {
  // Sharing both read and write lets the file be opened while another program writes it; Read's
  // ends-early failure covers a file that shrinks meanwhile.
  HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) Fail(Reason(std::string("cannot open ") + what, path));
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size)) {
    std::string why = Reason(std::string("cannot read ") + what, path);
    CloseHandle(h);
    Fail(why);
  }
  handle_ = (intptr_t)h;
  size_ = (uint64_t)size.QuadPart;
}

InFile::~InFile() {
  if (handle_ != -1) CloseHandle((HANDLE)handle_);
}

enum Transferred { TRANSFER_DONE, TRANSFER_FAILED, TRANSFER_ENDED };

// n bytes at `offset`, in pieces the calls can take; stops at a failed call
// or at one that moved nothing (the file ends there).
static Transferred Transfer(HANDLE h, bool write, uint64_t offset, uint8_t* p, size_t n) {
  // Each call carries its offset in OVERLAPPED, so no shared file pointer is relied on. Pieces are
  // capped at 1 GiB because the calls take a 32-bit count; 3 GiB, for example, moves as three
  // calls.
  while (n > 0) {
    OVERLAPPED at{};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD want = n > (1u << 30) ? (1u << 30) : (DWORD)n, done = 0;
    if (!(write ? WriteFile(h, p, want, &done, &at) : ReadFile(h, p, want, &done, &at)))
      return TRANSFER_FAILED;
    // A read that moves nothing has reached the end of the file; stopping here keeps the loop from
    // spinning.
    if (done == 0) return TRANSFER_ENDED;
    p += done;
    n -= done;
    offset += done;
  }
  return TRANSFER_DONE;
}

void InFile::Read(uint64_t offset, void* to, size_t n) const {
  Transferred t = Transfer((HANDLE)handle_, false, offset, static_cast<uint8_t*>(to), n);
  if (t == TRANSFER_FAILED) Fail(Reason("cannot read", path_));
  if (t == TRANSFER_ENDED) Fail("cannot read " + path_ + ": it ends early (changed while building?)");
}

OutFile::OutFile(const std::string& path) : handle_(-1), path_(path) {
  // Up to 100 names are tried. CREATE_NEW fails with ERROR_FILE_EXISTS when a name is taken, which
  // moves on to the next attempt; any other error ends the loop at once.
  for (int attempt = 0; attempt < 100 && handle_ == -1; attempt++) {
    char suffix[16];
    // The suffix is six hex digits, the low 24 bits of a mix of tick count, attempt number and
    // process id, so successive attempts and concurrent builds get different names.
    snprintf(suffix, sizeof suffix, ".%06lx", (unsigned long)((GetTickCount() * 7919u + attempt * 104729u +
                                                               GetCurrentProcessId()) & 0xFFFFFF));
    temporary_ = path + suffix;
    HANDLE h = CreateFileW(Wide(temporary_).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) handle_ = (intptr_t)h;
    else if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  // The message is built first, while GetLastError still holds the cause of the last failed
  // attempt.
  if (handle_ == -1) {
    std::string why = Reason("cannot write", path);
    temporary_.clear();
    Fail(why);
  }
}

// handle_ is reset first so the destructor does not close the handle again. The flush error's text
// is taken before CloseHandle can change GetLastError, the close still happens, and the flush
// error is the one reported.
void OutFile::Close() {
  if (handle_ == -1) return;
  HANDLE h = (HANDLE)handle_;
  handle_ = -1;
  bool ok = FlushFileBuffers(h) != 0;
  std::string why = ok ? "" : Reason("cannot write", path_);
  if (!CloseHandle(h) && ok) Fail(Reason("cannot write", path_));
  if (!ok) Fail(why);
}

// Deletes the temporary on every way out unless Commit cleared its name.
OutFile::~OutFile() {
  if (handle_ != -1) CloseHandle((HANDLE)handle_);
  if (!temporary_.empty()) DeleteFileW(Wide(temporary_).c_str());
}

void OutFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  // size_ is the highest end written, so patching earlier bytes leaves it unchanged.
  if (offset + n > size_) size_ = offset + n;
  // Transfer takes a non-const pointer for both directions but only reads from the buffer when
  // writing.
  if (Transfer((HANDLE)handle_, true, offset, static_cast<uint8_t*>(const_cast<void*>(data)), n) != TRANSFER_DONE)
    Fail(Reason("cannot write", path_));
}

// The handle was opened for reading as well, so bytes already written can be read back; reading
// past them ends early and fails.
void OutFile::ReadAt(uint64_t offset, void* to, size_t n) const {
  if (Transfer((HANDLE)handle_, false, offset, static_cast<uint8_t*>(to), n) != TRANSFER_DONE)
    Fail(Reason("cannot read back", path_));
}

void OutFile::Commit(const SignOptions& sign) {
  Close();
  // Refused after the close, with temporary_ still set, so the destructor deletes the unsigned
  // file.
  if (!sign.certificate.empty()) Fail("--sign is not offered by the Windows builder: sign the output with signtool");
  // MOVEFILE_REPLACE_EXISTING overwrites an older output, and MOVEFILE_WRITE_THROUGH returns only
  // once the move is on disk.
  if (!MoveFileExW(Wide(temporary_).c_str(), Wide(path_).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Fail(Reason("cannot write", path_));
  temporary_.clear();
}

void CheckSigner(const SignOptions&) {
  Fail("--sign is not offered by the Windows builder: sign the output with signtool");
}

void SignImage(const SignOptions&, const std::string&, const std::string&) { CheckSigner(SignOptions()); }

bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesW(Wide(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderIdentity(const std::string& path, uint64_t identity[2]) {
  // Access 0 is enough to query information, and FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open
  // a folder at all. The volume serial number and file index play the roles of device and inode.
  HANDLE h = CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info) != 0;
  CloseHandle(h);
  if (!ok) return false;
  identity[0] = info.dwVolumeSerialNumber;
  identity[1] = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

bool ReadWholeFile(const std::string& path, Bytes* data, std::string* why) {
  // InFile reports failures by throwing; here they become false, with the message, path included,
  // in why.
  try {
    InFile in(path, "file");
    data->resize((size_t)in.size());
    if (!data->empty()) in.Read(0, data->data(), data->size());
    return true;
  } catch (const BuildFailure& f) {
    *why = f.message;
    return false;
  }
}

// 100-nanosecond units since 1601 to seconds since 1970.
static int64_t UnixTime(FILETIME t) {
  // For example, 116444736000000000 ticks are 11644473600 seconds, which gives 0, the start of
  // 1970.
  uint64_t ticks = ((uint64_t)t.dwHighDateTime << 32) | t.dwLowDateTime;
  return (int64_t)(ticks / 10000000u) - 11644473600LL;
}

std::vector<FolderItem> ListFolder(const std::string& path) {
  WIN32_FIND_DATAW found;
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
  HANDLE h = FindFirstFileExW(Wide(path + "\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) Fail(Reason("cannot read folder", path));
  std::vector<FolderItem> items;
  do {
    // In a do-while loop, continue jumps to the condition, so FindNextFileW still advances past .
    // and ..
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    FolderItem item{};
    if (!Utf8(found.cFileName, &item.name)) {
      FindClose(h);
      Fail("cannot read " + path + ": a name in it is not valid UTF-16");
    }
    item.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Folders get size 0 whatever the listing reports.
    item.size = item.folder ? 0 : ((uint64_t)found.nFileSizeHigh << 32) | found.nFileSizeLow;
    item.modified = UnixTime(found.ftLastWriteTime);
    // Only folders need an identity, to catch loops, and getting it takes a separate open of the
    // folder.
    if (item.folder && !FolderIdentity(path + "\\" + item.name, item.identity)) {
      std::string why = Reason("cannot read", path + "\\" + item.name);
      FindClose(h);
      Fail(why);
    }
    items.push_back(item);
  } while (FindNextFileW(h, &found));
  // The loop ends when FindNextFileW fails, and only ERROR_NO_MORE_FILES means the listing is
  // complete. The error is restored after FindClose so that Reason reports it.
  DWORD error = GetLastError();
  FindClose(h);
  if (error != ERROR_NO_MORE_FILES) {
    SetLastError(error);
    Fail(Reason("cannot read folder", path));
  }
  return items;
}

void DosTime(int64_t modified, uint16_t* date, uint16_t* time_of_day) {
  // Seconds since 1970 go back to FILETIME ticks, so the system can apply the local time zone.
  uint64_t ticks = (uint64_t)(modified + 11644473600LL) * 10000000u;
  FILETIME utc{(DWORD)ticks, (DWORD)(ticks >> 32)}, local;
  SYSTEMTIME t;
  // Negative times, failed conversions and years before 1980 all become 1980-01-01 00:00, the
  // earliest DOS date.
  if (modified < 0 || !FileTimeToLocalFileTime(&utc, &local) || !FileTimeToSystemTime(&local, &t) || t.wYear < 1980) {
    *date = (0 << 9) | (1 << 5) | 1;
    *time_of_day = 0;
    return;
  }
  // Years past 2107 do not fit the 7-bit year field, so they become 2107-12-31 23:59:58.
  if (t.wYear > 2107) {
    *date = (127 << 9) | (12 << 5) | 31;
    *time_of_day = (23 << 11) | (59 << 5) | 29;
    return;
  }
  *date = (uint16_t)(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
  *time_of_day = (uint16_t)((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
}

// GetConsoleMode succeeds only on a console handle, so stderr redirected to a file or pipe gives
// false.
bool StderrIsTerminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

// The performance counter's ticks divided by its frequency give seconds.
double Seconds() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  return (double)now.QuadPart / (double)frequency.QuadPart;
}

// The command line as Windows gives it, wide; UTF-8 inside.
extern "C" int wmain(int argc, wchar_t** argv) {
  // The console is switched to UTF-8 so the builder's UTF-8 output shows correctly.
  SetConsoleOutputCP(CP_UTF8);
  // The strings stay in args for the whole run. args is sized once and never resized, so the
  // pointers into it stay valid. pointers ends with a null like a C argv.
  std::vector<std::string> args((size_t)argc);
  std::vector<char*> pointers;
  for (int i = 0; i < argc; i++) {
    if (!Utf8(argv[i], &args[(size_t)i])) {
      fprintf(stderr, "arkivo-sfx-build: argument %d is not valid UTF-16\n", i);
      return 1;
    }
    pointers.push_back(&args[(size_t)i][0]);
  }
  pointers.push_back(nullptr);
  return BuilderMain(argc, pointers.data());
}
#endif
