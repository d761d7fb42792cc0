// A stand-in for the archiver under Wine: writes the command line it was
// started with into command.txt beside itself, so that a test sees what the
// self-extractor really started.
#include <windows.h>
#include <string.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH - 16);
  char* slash = strrchr(path, '\\');
  if (n == 0 || !slash) return 1;
  strcpy(slash + 1, "command.txt");
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  const char* line = GetCommandLineA();
  DWORD written = 0;
  WriteFile(file, line, (DWORD)strlen(line), &written, nullptr);
  CloseHandle(file);
  return 0;
}
