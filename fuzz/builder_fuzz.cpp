// libFuzzer target for the builder's input: ZIP bytes go through its reading,
// normalisation and refusal. A refusal must come with a message; an archive
// it takes must make an image that the stub reads back: the whole run may end
// in a member's own error (bad data, a bad CRC), never in a corrupt header, a
// damaged-archive refusal at start-up or a walk that finds no record.
#include <vector>

#include "startup/messages.h"
#include "tools/sfx_build/builder.h"
#include "whole_run.h"

static const char* const refused_texts[] = {
    "header corrupt", "Zip file is damaged", "Invalid ZIP header",
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Bytes stub = EmbeddedStub();
  if (stub.empty()) abort();
  Bytes zip(data, data + size);
  Bytes image;
  try {
    PreparedArchive archive = PrepareArchive(zip, false);
    ImageOptions options;
    options.folder = "C:\\out";
    image = BuildImage(stub, archive, options);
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
