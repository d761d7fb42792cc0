// arkivo-sfx-host: runs the self-extractor stored in IMAGE on Linux, over the
// headless stand-in, as if IMAGE were the running executable; prints the
// transcript on stdout.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "platform/host/host.h"
#include "startup/startup.h"

static int Usage() {
  fprintf(stderr,
          "usage: arkivo-sfx-host [--answer WORD]... [--folder TEXT] [--overwrite on|off]\n"
          "                       [--password TEXT] [--no-unzip] [--drive X=DIR] IMAGE [ARGUMENT TEXT]\n");
  return 2;
}

int main(int argc, char** argv) {
  HostReset();
  HostEchoTranscript(stdout);
  // The temporary folder of the real environment, as the program would see it.
  for (const char* name : {"TMP", "TEMP"})
    if (const char* value = getenv(name)) HostSetEnvironment(name, HostPathToWindows(value).c_str());
  int i = 1;
  for (; i < argc && strncmp(argv[i], "--", 2) == 0; i++) {
    std::string option = argv[i];
    if (option == "--no-unzip") continue;
    if (i + 1 >= argc) return Usage();
    const char* value = argv[++i];
    if (option == "--answer") {
      HostAddAnswer(value);
    } else if (option == "--drive") {
      if (strlen(value) < 3 || value[1] != '=') return Usage();
      HostMapDrive(value[0], value + 2);
    } else if (option == "--folder" || option == "--overwrite" || option == "--password") {
      // The dialog takes these once it can be driven headless.
    } else {
      return Usage();
    }
  }
  if (i >= argc) return Usage();
  std::string error;
  if (!HostLoadImage(argv[i], &error)) {
    fprintf(stderr, "arkivo-sfx-host: %s\n", error.c_str());
    return 2;
  }
  std::string arguments;
  for (int k = i + 1; k < argc; k++) arguments += std::string(k > i + 1 ? " " : "") + argv[k];
  char path[1024];
  GetModuleFileNameA(nullptr, path, sizeof path);
  std::string line = std::string("\"") + path + "\"" + (arguments.empty() ? "" : " " + arguments);
  HostSetCommandLine(line.c_str());
  int code = RunSelfExtractor(GetModuleHandleA(nullptr),
                              const_cast<char*>(SkipProgramName(GetCommandLineA())));
  HostTranscriptLine("exit\t" + std::to_string(code));
  return code;
}
