// libFuzzer target for the builder's input: ZIP bytes go through its reading,
// normalisation and refusal. A refusal must come with a message; an archive
// it takes must make an image that the stub reads back: the whole run may end
// in a member's own error (bad data, a bad CRC), never in a corrupt header, a
// damaged-archive refusal at start-up or a walk that finds no record.
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "startup/image.h"
#include "startup/messages.h"
#include "tools/sfx_build/builder.h"
#include "whole_run.h"

static const char* const refused_texts[] = {
    "header corrupt", "Zip file is damaged", "Invalid ZIP header",
};

// The builder streams from a file into a file, as it does for a user.
static Bytes BuildFromZip(const uint8_t* data, size_t size, const Bytes& stub) {
  static const std::string folder = [] {
    char name[] = "/tmp/arkivo-builder-fuzz.XXXXXX";
    if (!mkdtemp(name)) abort();
    return std::string(name);
  }();
  std::string input = folder + "/in.zip", output = folder + "/out.exe";
  FILE* file = fopen(input.c_str(), "wb");
  if (!file || fwrite(data, 1, size, file) != size || fclose(file) != 0) abort();
  ImageOptions options;
  options.folder = "C:\\out";
  options.flags |= BF_CRC_SKIPS_HEADERS;
  BuildSettings settings;
  Progress quiet;
  {
    ImageHead head = PlanImage(stub, options);
    OutFile out(output);
    ArchiveResult archive = CopyArchive(input, out, head.first_header, settings, quiet);
    WriteImage(head, archive, options, out);
    out.Commit(SignOptions());
  }
  Bytes image;
  std::string why;
  if (!ReadWholeFile(output, &image, &why)) abort();
  unlink(output.c_str());
  return image;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bytes stub = EmbeddedStub();
  if (stub.empty()) abort();
  Bytes image;
  try {
    image = BuildFromZip(data, size, stub);
  } catch (const BuildFailure& refused) {
    if (refused.message.empty()) abort();
    return 0;
  }
  whole_run::Run(image.data(), image.size(), false);
  for (const HostBox& box : HostBoxes())
    for (const char* text : refused_texts)
      if (box.text.find(text) != std::string::npos) {
        fprintf(stderr, "the builder took an archive the stub refuses: %s\n", box.text.c_str());
        abort();
      }
  return 0;
}
