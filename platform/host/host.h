// Controls of the host stand-in, for the runner and the tests: what the
// simulated machine looks like, what the simulated user answers, and the
// transcript of what the program showed.
#pragma once
#include <stdio.h>

#include <string>
#include <vector>

#include "platform/host/win.h"

// One message box as the program showed it.
struct HostBox {
  bool owned;  // owner window given (the main dialog)
  std::string title;
  std::string text;
  std::string buttons;  // OK, OKCANCEL, YESNO, YESNOCANCEL, ABORTRETRYIGNORE, RETRYCANCEL
  std::string icon;     // none, error, question, warning, information
  std::string answer;   // ok, cancel, abort, retry, ignore, yes, no
};

// Back to a fresh simulated machine: no drives but Z: -> "/", empty
// environment, code page 1252, answers and transcript cleared.
void HostReset();

// Machine configuration.
void HostMapDrive(char letter, const char* host_folder, UINT drive_type = DRIVE_FIXED);
void HostUnmapDrive(char letter);
void HostSetEnvironment(const char* name, const char* value);  // null value removes it
void HostSetCodePage(UINT code_page);
void HostSetVersion(DWORD version);
void HostSetWindowsDirectory(const char* path);  // Windows form, e.g. "C:\\windows"
void HostSetShellFunctions(bool browse, bool get_malloc, bool get_path);
void HostSetRegistryValue(const char* subkey, const char* value);  // null removes it
void HostSetShiftDown(bool down);
void HostSetWinExecResult(UINT result);
// The Nth allocation from now (1 = the next) fails; 0 turns the hook off.
void HostFailAllocation(int nth);

// A handle for an open host file descriptor (a duplicate above the standard
// ones, which mean something else to the program), for tools that work on
// stdin and stdout; HFILE_ERROR on failure.
HFILE HostHandleForDescriptor(int fd);

// The program start: the image's host path and the command line after it.
// Loads the build parameter block from the image; false (with a reason) when
// the file cannot be read or holds no parameter block.
bool HostLoadImage(const char* host_path, std::string* error);
// The command line exactly as the program will see it (for split tests).
void HostSetCommandLine(const char* line);
void HostSetCurrentDirectory(const char* host_folder);

// The simulated user.
void HostAddAnswer(const char* word);  // ok, cancel, yes, no, abort, retry, ignore
size_t HostAnswersLeft();

// Paths between the two worlds. False when the drive is not mapped.
bool HostPathFromWindows(const char* windows_path, std::string* host_path);
std::string HostPathToWindows(const std::string& host_path);

// What was shown: every box, and the transcript lines of DESIGN.md.
const std::vector<HostBox>& HostBoxes();
const std::string& HostTranscript();
void HostTranscriptLine(const std::string& line);
// Also copy each transcript line to this stream as it happens (null: none).
void HostEchoTranscript(FILE* stream);
// Records calls that configure the process (DLL search, library loads, WinExec).
const std::vector<std::string>& HostCallLog();
void HostLogCall(const std::string& entry);
// The transcript form of a text: tabs and newlines escaped.
std::string HostEscape(const std::string& text);
