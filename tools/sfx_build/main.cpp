// arkivo-sfx-build [options] INPUT -o OUTPUT.exe
// INPUT is a ZIP archive or a folder to zip. The image is written under a
// temporary name next to OUTPUT and renamed at the end, so a failed build
// leaves no partial file behind.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "startup/image.h"
#include "tools/sfx_build/builder.h"
#include "tools/sfx_build/span.h"

static const char usage[] =
    "usage: arkivo-sfx-build [options] INPUT -o OUTPUT.exe\n"
    "  INPUT                 a .zip file, or a folder to zip\n"
    "  -o OUTPUT.exe         the self-extractor to write\n"
    "  --stub PATH           the stub (default: the one built into this program)\n"
    "  --folder TEXT         default destination folder (at most 260 characters)\n"
    "  --prompt TEXT         prompt shown before the dialog (at most 513)\n"
    "  --prompt-asks         the prompt asks Yes/No; No ends the program\n"
    "  --prompt-okcancel     with --prompt-asks: OK/Cancel instead of Yes/No\n"
    "  --caption TEXT        caption of the prompt (at most 64)\n"
    "  --setup-caption       the dialog's caption is the caption, or \"Setup\"\n"
    "  --info TEXT           text shown by -info (at most 511)\n"
    "  --unattended          unzip by itself and close afterwards\n"
    "  --overwrite           overwrite files without asking\n"
    "  --no-image-crc        no image CRC check at start-up\n"
    "  --crc-skips-headers   the image CRC leaves out the PE headers (the default,\n"
    "                        so that a signed self-extractor still passes its check)\n"
    "  --crc-covers-headers  the image CRC covers the PE headers too\n"
    "  --sign PFX            sign the output with osslsigncode and this certificate\n"
    "  --sign-password-file FILE  the certificate's password, on the first line\n"
    "  --raw                 only make the ZIP offsets absolute (for tests)\n"
    "  --span BYTES          a spanned set of volumes of at most BYTES bytes, in\n"
    "                        OUTPUT's name with .disks: disk1/, disk2/, ...\n"
    "  --span-zip            with --span: .ZIP volume files beside the self-extractor\n";

static Bytes ReadFile(const std::string& path, const char* what) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) Fail(std::string("cannot open ") + what + " " + path + ": " + strerror(errno));
  Bytes data;
  uint8_t chunk[65536];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, file)) > 0) data.insert(data.end(), chunk, chunk + n);
  bool failed = ferror(file);
  fclose(file);
  if (failed) Fail(std::string("cannot read ") + what + " " + path);
  return data;
}

static void WriteOutput(const std::string& output, const Bytes& image, const SignOptions& sign) {
  std::string temporary = output + ".XXXXXX";
  int fd = mkstemp(&temporary[0]);
  if (fd < 0) Fail("cannot write " + output + ": " + strerror(errno));
  const uint8_t* p = image.data();
  size_t left = image.size();
  int error = 0;
  while (left > 0 && !error) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    else {
      p += n;
      left -= (size_t)n;
    }
  }
  if (close(fd) != 0 && !error) error = errno;
  if (!error && !sign.certificate.empty()) {
    // The signer writes only to a new name: one in a private folder.
    std::string folder = output + ".XXXXXX";
    if (!mkdtemp(&folder[0])) error = errno;
    std::string signed_image = folder + "/signed.exe";
    try {
      if (!error) SignImage(sign, temporary, signed_image);
    } catch (const BuildFailure&) {
      unlink(temporary.c_str());
      rmdir(folder.c_str());
      throw;
    }
    unlink(temporary.c_str());
    temporary = output + ".XXXXXX";
    if (!error) {
      int placeholder = mkstemp(&temporary[0]);
      if (placeholder < 0 || rename(signed_image.c_str(), temporary.c_str()) != 0) error = errno;
      if (placeholder >= 0) close(placeholder);
      unlink(signed_image.c_str());
      rmdir(folder.c_str());
    }
  }
  mode_t mask = umask(0);
  umask(mask);
  if (!error && chmod(temporary.c_str(), 0777 & ~mask) != 0) error = errno;
  if (!error) {
    fd = open(temporary.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0) error = errno;
    if (fd >= 0) close(fd);
  }
  if (!error && rename(temporary.c_str(), output.c_str()) != 0) error = errno;
  if (error) {
    unlink(temporary.c_str());
    Fail("cannot write " + output + ": " + strerror(error));
  }
}

static int Build(int argc, char** argv) {
  std::string input, output, stub;
  SignOptions sign;
  ImageOptions options;
  options.flags |= BF_CRC_SKIPS_HEADERS;
  bool raw = false, have_input = false, options_end = false, span_zip = false;
  uint64_t span = 0;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i], value;
    bool inline_value = false;
    if (!options_end && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      inline_value = true;
    }
    auto take = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    struct FlagOption {
      const char* name;
      uint32_t bit;
    } static const flag_options[] = {
        {"--prompt-asks", BF_PROMPT_ASKS}, {"--prompt-okcancel", BF_PROMPT_OKCANCEL},
        {"--setup-caption", BF_SETUP_CAPTION}, {"--unattended", BF_UNATTENDED},
        {"--overwrite", BF_OVERWRITE},     {"--crc-skips-headers", BF_CRC_SKIPS_HEADERS}};
    bool matched = false;
    if (!options_end) {
      for (const FlagOption& f : flag_options)
        if (arg == f.name && !inline_value) {
          options.flags |= f.bit;
          matched = true;
        }
    }
    if (matched) continue;
    if (options_end || arg.empty() || arg[0] != '-' || arg == "-") {
      if (have_input) Fail("more than one INPUT: " + input + ", " + arg);
      input = arg;
      have_input = true;
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-h" || arg == "--help") {
      fputs(usage, stdout);
      return 0;
    } else if (arg == "-o" || arg == "--output") {
      output = take();
    } else if (arg == "--stub") {
      stub = take();
    } else if (arg == "--folder") {
      options.folder = take();
    } else if (arg == "--prompt") {
      options.prompt = take();
    } else if (arg == "--caption") {
      options.caption = take();
      options.flags |= BF_CUSTOM_CAPTION;
    } else if (arg == "--info") {
      options.info = take();
    } else if (arg == "--crc-covers-headers" && !inline_value) {
      options.flags &= ~(uint32_t)BF_CRC_SKIPS_HEADERS;
    } else if (arg == "--sign") {
      sign.certificate = take();
    } else if (arg == "--sign-password-file") {
      sign.password_file = take();
    } else if (arg == "--no-image-crc" && !inline_value) {
      options.image_crc = false;
    } else if (arg == "--span") {
      std::string text = take();
      char* end = nullptr;
      span = strtoull(text.c_str(), &end, 10);
      if (text.empty() || *end || span == 0 || span > 0x7FFFFFFF) Fail("--span needs a size in bytes: " + text);
    } else if (arg == "--span-zip" && !inline_value) {
      span_zip = true;
    } else if (arg == "--raw" && !inline_value) {
      raw = true;
    } else {
      Fail("unknown option " + arg + "\n" + usage);
    }
  }
  if (!have_input || output.empty()) Fail(std::string("INPUT and -o OUTPUT.exe are needed\n") + usage);

  if (!sign.password_file.empty() && sign.certificate.empty()) Fail("--sign-password-file needs --sign PFX");
  if (!sign.certificate.empty()) CheckSigner(sign);
  Bytes stub_bytes = stub.empty() ? EmbeddedStub() : ReadFile(stub, "stub");
  if (stub_bytes.empty()) Fail("this builder has no stub built in: give --stub PATH");
  struct stat st;
  if (stat(input.c_str(), &st) != 0) Fail("cannot open " + input + ": " + strerror(errno));
  Bytes zip = S_ISDIR(st.st_mode) ? ZipFolder(input) : ReadFile(input, "input");
  PreparedArchive archive = PrepareArchive(zip, raw);
  if (span_zip && !span) Fail("--span-zip needs --span BYTES");
  if (span) {
    if (!sign.certificate.empty()) Fail("--sign does not go with --span");
    BuildSpannedSet(stub_bytes, archive, options, span, span_zip, output);
    return 0;
  }
  Bytes image = BuildImage(stub_bytes, archive, options);
  WriteOutput(output, image, sign);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return Build(argc, argv);
  } catch (const BuildFailure& failure) {
    fprintf(stderr, "arkivo-sfx-build: %s\n", failure.message.c_str());
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "arkivo-sfx-build: out of memory\n");
  }
  return 1;
}
