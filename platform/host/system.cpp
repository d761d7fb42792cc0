// Host stand-in: process, module, system values, environment, registry,
// libraries and program start.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "platform/host/machine.h"
#include "startup/image.h"

HostMachine host;

void HostReset() {
  host = HostMachine();
  HostResetFaults();
  HostResetWindows();
  host.drives['Z'] = HostDrive{"", DRIVE_FIXED};
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) host.current_directory = HostPathToWindows(cwd);
}

void HostSetEnvironment(const char* name, const char* value) {
  if (value)
    host.environment[name] = value;
  else
    host.environment.erase(name);
}
void HostSetCodePage(UINT code_page) { host.code_page = code_page; }
void HostSetVersion(DWORD version) { host.version = version; }
void HostSetWindowsDirectory(const char* path) { host.windows_directory = path; }
void HostSetShellFunctions(bool browse, bool get_malloc, bool get_path) {
  host.shell_browse = browse;
  host.shell_get_malloc = get_malloc;
  host.shell_get_path = get_path;
}
void HostSetRegistryValue(const char* subkey, const char* value) {
  if (value)
    host.registry[subkey] = value;
  else
    host.registry.erase(subkey);
}
void HostSetShiftDown(bool down) { host.shift_down = down; }
void HostSetWinExecResult(UINT result) { host.winexec_result = result; }
void HostSetCommandLine(const char* line) { host.command_line = line; }
void HostSetCurrentDirectory(const char* host_folder) {
  host.current_directory = HostPathToWindows(host_folder);
}
void HostAddAnswer(const char* word) { host.answers.push_back(word); }
size_t HostAnswersLeft() { return host.answers.size() - host.next_answer; }
const std::vector<std::string>& HostCallLog() { return host.calls; }
void HostLogCall(const std::string& entry) { host.calls.push_back(entry); }

// Resolving the path first makes the module path absolute, so the default command line and
// GetModuleFileNameA report a full Windows path.
bool HostLoadImage(const char* host_path, std::string* error) {
  char resolved[4096];
  if (!realpath(host_path, resolved)) {
    *error = std::string("cannot open ") + host_path;
    return false;
  }
  FILE* file = fopen(resolved, "rb");
  if (!file) {
    *error = std::string("cannot open ") + host_path;
    return false;
  }
  // The block sits in the stub at the front; stop at the first marker rather
  // than reading the whole archive into memory.
  static const uint8_t marker[8] = BUILD_MARKER_BYTES;
  const size_t kNone = SIZE_MAX;
  std::vector<uint8_t> bytes;
  size_t block = kNone;
  uint8_t chunk[65536];
  size_t n;
  // Reading stops once the marker is found, so only the front of the file is held in memory.
  while (block == kNone && (n = fread(chunk, 1, sizeof chunk, file)) > 0) {
    // The search restarts 7 bytes before the new chunk, so a marker split across two reads is
    // still found: after a first chunk of 65536 bytes the next search starts at 65529.
    size_t from = bytes.size() < 8 ? 0 : bytes.size() - 7;
    bytes.insert(bytes.end(), chunk, chunk + n);
    auto at = std::search(bytes.begin() + from, bytes.end(), marker, marker + 8);
    if (at != bytes.end()) block = at - bytes.begin();
  }
  // When the marker lies near the end of what was read, one more chunk is read so that the whole
  // block can follow it.
  if (block != kNone && bytes.size() - block < sizeof(BuildParameterBlock)) {
    n = fread(chunk, 1, sizeof chunk, file);
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  fclose(file);
  if (block == kNone || bytes.size() - block < sizeof(BuildParameterBlock)) {
    *error = std::string(host_path) + " holds no self-extractor parameter block";
    return false;
  }
  memcpy(&build_parameters, bytes.data() + block, sizeof(BuildParameterBlock));
  host.module_path = HostPathToWindows(resolved);
  // A command line already set by HostSetCommandLine is kept; otherwise the program sees only its
  // own path in quotes.
  if (host.command_line.empty()) host.command_line = "\"" + host.module_path + "\"";
  return true;
}

// ---- Kernel calls -------------------------------------------------------
LPSTR GetCommandLineA() { return const_cast<char*>(host.command_line.c_str()); }

static HostModule* const main_module = reinterpret_cast<HostModule*>(0x400000);
static HostModule* const kernel_module = reinterpret_cast<HostModule*>(0x7b000000);
static HostModule* const shell_module = reinterpret_cast<HostModule*>(0x7c000000);

HMODULE GetModuleHandleA(LPCSTR name) {
  if (!name) return main_module;
  return strcasecmp(name, "kernel32.dll") == 0 ? kernel_module : nullptr;
}

// On truncation the result is `size`, otherwise the length: a 10-character path with size 5 writes
// 4 characters and a NUL and returns 5.
DWORD GetModuleFileNameA(HMODULE, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  size_t n = std::min<size_t>(host.module_path.size(), size - 1);
  memcpy(buffer, host.module_path.data(), n);
  buffer[n] = 0;
  return (DWORD)(host.module_path.size() >= size ? size : n);
}

void ExitProcess(UINT code) {
  fflush(nullptr);
  exit((int)code);
}

UINT GetACP() { return host.code_page; }
DWORD GetVersion() { return host.version; }
UINT SetErrorMode(UINT mode) {
  HostLogCall("SetErrorMode " + std::to_string(mode));
  return 0;
}

// A missing name returns 0 and leaves the buffer alone; a buffer that is too small gets nothing
// and the return is the size needed with the NUL: for "abc", size 3 returns 4, and size 4 copies
// it and returns 3.
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
  auto it = host.environment.find(name);
  if (it == host.environment.end()) return 0;
  const std::string& value = it->second;
  if (value.size() + 1 > size) return (DWORD)value.size() + 1;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return (DWORD)value.size();
}

// Uses the same convention as GetEnvironmentVariableA: the length when the value fits, otherwise
// the length plus one with nothing written.
static UINT CopyOut(const std::string& value, LPSTR buffer, UINT size) {
  if (value.size() + 1 > size) return (UINT)value.size() + 1;
  memcpy(buffer, value.c_str(), value.size() + 1);
  return (UINT)value.size();
}
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(host.windows_directory, buffer, size);
}
UINT GetSystemDirectoryA(LPSTR buffer, UINT size) {
  return CopyOut(host.windows_directory + "\\system32", buffer, size);
}

// These are static so that GetProcAddress can hand out their addresses; the exported calls log
// through the same functions.
static BOOL HostSetDllDirectory(LPCSTR path) {
  HostLogCall(std::string("SetDllDirectoryA \"") + (path ? path : "(null)") + "\"");
  return TRUE;
}
static BOOL HostSetDefaultDllDirectories(DWORD flags) {
  HostLogCall("SetDefaultDllDirectories " + std::to_string(flags));
  return TRUE;
}
BOOL SetDllDirectoryA(LPCSTR path) { return HostSetDllDirectory(path); }
BOOL SetDefaultDllDirectories(DWORD flags) { return HostSetDefaultDllDirectories(flags); }

// The shell functions exist only as addresses here: the folder browser is
// not part of the headless machine.
static INT_PTR ShellPlaceholder() { return 0; }

// Every attempt is logged, even one that fails. Only the full path under the configured Windows
// directory loads, compared without case: with "C:\\windows", "c:\\WINDOWS\\System32\\shell32.dll"
// matches, while a bare "Shell32.dll" returns null.
HMODULE LoadLibraryA(LPCSTR name) {
  HostLogCall(std::string("LoadLibraryA ") + name);
  std::string expected = host.windows_directory + "\\system32\\Shell32.dll";
  if (strcasecmp(name, expected.c_str()) == 0) return shell_module;
  return nullptr;
}

// Names are compared with case. The kernel module is reached only through
// GetModuleHandleA("kernel32.dll"), and each shell name resolves only while HostSetShellFunctions
// leaves it enabled.
FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == kernel_module) {
    if (strcmp(name, "SetDllDirectoryA") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&HostSetDllDirectory));
    if (strcmp(name, "SetDefaultDllDirectories") == 0)
      return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&HostSetDefaultDllDirectories));
    return nullptr;
  }
  if (module != shell_module) return nullptr;
  bool present = (strcmp(name, "SHBrowseForFolder") == 0 && host.shell_browse) ||
                 (strcmp(name, "SHGetMalloc") == 0 && host.shell_get_malloc) ||
                 (strcmp(name, "SHGetPathFromIDList") == 0 && host.shell_get_path);
  return present ? &ShellPlaceholder : nullptr;
}

BOOL FreeLibrary(HMODULE) { return TRUE; }

UINT WinExec(LPCSTR command, UINT show) {
  HostLogCall("WinExec " + std::to_string(show) + " " + command);
  // Nothing is started: the transcript shows what would have been.
  if (host.winexec_result > 31) HostTranscriptLine("launch\t" + HostEscape(command));
  return host.winexec_result;
}

// Only HKEY_CLASSES_ROOT holds values, and a null subkey looks up the "" entry. For the value
// "abc" the size needed is 4: a null buffer gets that size with success, and a smaller buffer gets
// it with ERROR_MORE_DATA.
LSTATUS RegQueryValueA(HKEY key, LPCSTR subkey, LPSTR value, LONG* size) {
  if (key != HKEY_CLASSES_ROOT) return 2;
  auto it = host.registry.find(subkey ? subkey : "");
  if (it == host.registry.end()) return 2;  // ERROR_FILE_NOT_FOUND
  LONG needed = (LONG)it->second.size() + 1;
  if (!value || *size < needed) {
    *size = needed;
    return value ? 234 : ERROR_SUCCESS;  // ERROR_MORE_DATA
  }
  memcpy(value, it->second.c_str(), (size_t)needed);
  *size = needed;
  return ERROR_SUCCESS;
}

// The high bit reports the key as down; every other key reads as up.
short GetKeyState(int key) { return key == VK_SHIFT && host.shift_down ? (short)0x8000 : 0; }

int lstrlenA(LPCSTR s) { return s ? (int)strlen(s) : 0; }

// Only code pages 932, 936, 949 and 950 have lead bytes, so the default 1252 never reports one.
BOOL IsDBCSLeadByte(BYTE b) {
  switch (host.code_page) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    default: return FALSE;
  }
}

// A lead byte followed by the NUL moves on by one byte only, so the pointer never steps past the
// terminator, and at the NUL it stays put.
LPSTR CharNextA(LPCSTR s) {
  if (!*s) return const_cast<LPSTR>(s);
  if (IsDBCSLeadByte((BYTE)*s) && s[1]) return const_cast<LPSTR>(s + 2);
  return const_cast<LPSTR>(s + 1);
}
