// Internal state of the host stand-in, shared by its files.
#pragma once
#include <sys/stat.h>

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/host/host.h"

struct HostDrive {
  std::string folder;  // host folder, without a trailing '/'
  UINT type;
};

// A folder's names as read for a search without regard to case, with the
// folder's identity and change time then. A search takes the first name in
// listing order that matches: by its case key, or one by one among the names
// without a key.
struct HostListing {
  dev_t device;
  ino_t inode;
  struct timespec changed;
  std::vector<std::string> names;
  // Per case key: the index into names of the first name with it, and how
  // many names have it.
  std::unordered_map<std::string, std::pair<size_t, size_t>> first_with_key;
  std::vector<size_t> keyless;                             // in listing order
};

struct HostMachine {
  std::map<char, HostDrive> drives;
  std::map<std::string, std::string> environment;
  std::map<std::string, std::string> registry;
  UINT code_page = 1252;
  DWORD version = 0x1DB10106;  // NT 6.1
  std::string windows_directory = "C:\\windows";
  std::string command_line;
  std::string module_path;        // Windows form
  std::string current_directory;  // Windows form, no trailing separator except a root
  bool shell_browse = true, shell_get_malloc = true, shell_get_path = true;
  bool shell_fail_malloc = false, shell_fail_path = false;
  std::vector<std::string> browse_answers;  // Windows folders; "" with a false choose
  std::vector<bool> browse_chooses;
  size_t next_browse = 0;
  const void* watched_block = nullptr;
  size_t watched_size = 0;
  int watched_state = -1;
  bool shift_down = false;
  UINT winexec_result = 33;
  int fail_allocation = 0;
  std::vector<std::string> answers;
  size_t next_answer = 0;
  std::vector<HostBox> boxes;
  std::function<void(const char* text)> before_box;
  std::string transcript;
  std::string last_status;  // the status line as last written to the transcript
  FILE* echo = nullptr;
  std::vector<std::string> calls;
  std::unordered_map<std::string, HostListing> listings;  // by host folder path
};

extern HostMachine host;

// The fault hooks: each call counts; a due fault returns its kind and may
// shorten *count.
#define HOST_FAULT_FAIL 1
#define HOST_FAULT_SHORT 2
void HostResetFaults();
int HostReadFault(UINT* count);
int HostWriteFault(UINT* count);
void HostCountAllocation();

// Called with every descriptor the files layer hands out.
void HostFileOpened(int fd);

// The shell functions that GetProcAddress hands out, and their reset.
HRESULT HostSHGetMalloc(IMalloc** out);
LPITEMIDLIST HostSHBrowseForFolder(LPBROWSEINFOA info);
BOOL HostSHGetPathFromIDList(LPCITEMIDLIST item, LPSTR path);
void HostResetShell();

// Text between the ANSI code page (1252), UTF-8 (host file names) and UTF-16.
// Characters 1252 lacks become '?'; invalid UTF-8 bytes count as U+FFFD.
std::string HostAnsiToUtf8(const char* text);
std::string HostUtf8ToAnsi(const std::string& text);
std::string HostWideToUtf8(const WCHAR* text);
bool HostSameNameIgnoringCase(const std::string& a, const std::string& b);
bool HostNameCaseKey(const std::string& name, std::string* key);
