// One whole run of an image inside the fuzzing process: the host core
// attended, pressing Unzip, answering every box and dialog from a fixed
// script, into a private folder mapped as drive C: (no other drive exists).
// The run is bounded: the output by a disk that is full after a fixed number
// of writes, the steps by a count of looks at the message queue. Afterwards
// nothing may exist beside the image and the destination folder.
#pragma once
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "archive/state.h"
#include "platform/host/host.h"
#include "startup/image.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"
#include "ui/password.h"

namespace whole_run {

namespace fs = std::filesystem;

// The private folder: C: is root/a/b, so that a path escaping it by one or
// two levels still lands where the check looks.
inline const fs::path& Root() {
  static fs::path root = [] {
    char pattern[] = "/tmp/arkivo-fuzz-XXXXXX";
    if (!mkdtemp(pattern)) abort();
    fs::create_directories(fs::path(pattern) / "a" / "b");
    return fs::path(pattern);
  }();
  return root;
}
inline fs::path Drive() { return Root() / "a" / "b"; }

const int kWriteLimit = 256;        // 512 KB of output, then the disk is full
const unsigned kStepLimit = 200000; // looks at the queue in one run

inline int steps_in_dialog[2];

inline bool Act(HWND dialog) {
  if (GetDlgItem(dialog, ID_PASSWORD)) {
    if (steps_in_dialog[1]++ == 0) {
      HostUserType(ID_PASSWORD, "secret");
      return HostUserClick(IDOK);
    }
    return HostUserClick(IDCANCEL);
  }
  if (GetDlgItem(dialog, ID_FOLDER))
    return HostUserClick(steps_in_dialog[0]++ == 0 ? IDOK : IDCANCEL);
  return false;
}

// Everything in `folder` but the expected names; aborts on anything else.
inline void ExpectOnly(const fs::path& folder, const char* a, const char* b) {
  for (auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    if (name != a && name != b) {
      fprintf(stderr, "outside the destination: %s\n", entry.path().c_str());
      abort();
    }
  }
}

// Runs the image in `image` (written as C:\image.exe); returns the exit code.
// `existing`: a file out\a.txt is there before the run (overwrite prompts).
inline int Run(const uint8_t* image, size_t size, bool existing) {
  std::error_code ignored;
  fs::remove_all(Drive() / "out", ignored);
  FILE* f = fopen((Drive() / "image.exe").c_str(), "wb");
  if (!f) abort();
  fwrite(image, 1, size, f);
  fclose(f);
  if (existing) {
    fs::create_directories(Drive() / "out");
    FILE* e = fopen((Drive() / "out" / "a.txt").c_str(), "wb");
    if (e) fclose(e);
  }

  HostReset();
  HostUnmapDrive('Z');
  HostMapDrive('C', Drive().c_str());
  HostSetCurrentDirectory(Drive().c_str());
  HostRecordPaints(false);
  for (const char* word : {"yes", "no", "yes", "cancel", "retry", "ignore", "ok"}) HostAddAnswer(word);
  HostFailWrite(kWriteLimit);
  HostOnPeek([](unsigned count) {
    if (count > kStepLimit) {
      fprintf(stderr, "the run did not end within %u steps\n", kStepLimit);
      abort();
    }
  });
  steps_in_dialog[0] = steps_in_dialog[1] = 0;
  HostSetIdleUser(Act);
  std::string error;
  int code = 2;
  if (HostLoadImage((Drive() / "image.exe").c_str(), &error)) {
    HostSetCommandLine("\"C:\\image.exe\"");
    exit_status = 0;
    unattended = false;
    active_abort_point = nullptr;
    code = RunSelfExtractor(GetModuleHandleA(nullptr), const_cast<char*>(""));
    // A run that ended at a start-up failure leaves its blocks; the stub's
    // process ends there, this one goes on.
    ReleaseStartupBlocks();
    if (startup_prompt) LocalFree(startup_prompt);
    startup_prompt = nullptr;
  }
  HostResetWindows();
  ExpectOnly(Drive(), "image.exe", "out");
  ExpectOnly(Root() / "a", "b", "b");
  ExpectOnly(Root(), "a", "a");
  return code;
}

}  // namespace whole_run
