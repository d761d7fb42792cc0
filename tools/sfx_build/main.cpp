// arkivo-sfx-build [options] INPUT -o OUTPUT.exe
// INPUT is a ZIP archive or a folder to zip. The image is written under a
// temporary name next to OUTPUT and renamed at the end, so a failed build
// leaves no partial file behind. The archive goes to the file as it is
// made; the stub's part, which depends on the archive's size, last.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "startup/image.h"
#include "tools/sfx_build/builder.h"
#include "tools/sfx_build/span.h"

// Each comment line below goes above the numbered line it names.
#define ARKIVO_BUILDER_VERSION "1.1"
#define ARKIVO_DEFAULT_LEVEL 10
#define ARKIVO_DEFAULT_LEVEL_TEXT "10"

// Printed by -h and --help, and added to the message when an option is unknown or INPUT or -o is
// missing.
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
    "  --password-file FILE  encrypt every member (traditional ZIP encryption, which\n"
    "                        is weak) with the password on the file's first line\n"
    "  --password TEXT       the same with the password given here (it shows in the\n"
    "                        process list and the shell history: prefer the file)\n"
    "  --level N             deflate level for folder input, 1 (fast) to 12 (small);\n"
    "                        default " ARKIVO_DEFAULT_LEVEL_TEXT "\n"
    "  --threads N           compressing threads (default: one per core)\n"
    "  --allow-windows-unsafe-names  build even with names Windows cannot hold\n"
    "                        or names that differ only in case\n"
    "  --quiet               no progress and no summary\n"
    "  --version             print the version\n"
    "  --raw                 only make the ZIP offsets absolute (for tests)\n"
    "  --span BYTES          a spanned set of volumes of at most BYTES bytes, in\n"
    "                        OUTPUT's name with .disks: disk1/, disk2/, ...\n"
    "  --span-zip            with --span: .ZIP volume files beside the self-extractor\n";

// Reads the whole stub given with --stub. A read error ends the build through Fail, with the path
// and the reason.
static Bytes ReadStubFile(const std::string& path) {
  Bytes data;
  std::string why;
  if (!ReadWholeFile(path, &data, &why)) Fail("cannot read stub " + path + ": " + why);
  return data;
}

int BuilderMain(int argc, char** argv);

static int Build(int argc, char** argv) {
  std::string input, output, stub;
  SignOptions sign;
  ImageOptions options;
  // Skipping the headers is on before any option is read. --crc-covers-headers clears the bit and
  // --crc-skips-headers sets it again, so whichever comes last wins.
  options.flags |= BF_CRC_SKIPS_HEADERS;
  BuildSettings settings;
  // Used unless --level gives another value.
  settings.level = ARKIVO_DEFAULT_LEVEL;
  bool quiet = false, have_input = false, options_end = false, span_zip = false;
  uint64_t span = 0;
  std::string password, password_file;
  bool has_password = false;
  // The destructor wipes the password whenever Build's scope is left, whether by a return or by a
  // failure unwinding through it.
  struct Wiper {
    std::string& text;
    ~Wiper() { WipeText(text); }
  } wiper{password};
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i], value;
    bool inline_value = false;
    // Before "--", a long option written as "--name=value" is split at its first '='. For example,
    // "--prompt=a=b" gives arg "--prompt" and value "a=b".
    if (!options_end && arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
      value = arg.substr(arg.find('=') + 1);
      arg = arg.substr(0, arg.find('='));
      inline_value = true;
    }
    // Returns the inline value, or takes the next argument and advances i so the loop does not
    // read it again as an option or INPUT. A missing value fails with the option's name.
    auto take = [&]() -> std::string {
      if (inline_value) return value;
      if (i + 1 >= argc) Fail(arg + " needs a value");
      return argv[++i];
    };
    // Switches that only set a bit in options.flags. Given with "=value" they do not match here
    // and fall through to "unknown option".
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
    // Every argument after "--", every argument not starting with '-', and a lone "-" is taken as
    // INPUT. A second one fails.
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
    } else if (arg == "--password") {
      // Exactly one password source is accepted. A second --password or --password-file fails even
      // when it repeats the same kind.
      if (has_password) Fail("give one --password or --password-file");
      password = take();
      has_password = true;
      // Out of the process list from here on.
      char* given = inline_value ? strchr(argv[i], '=') + 1 : argv[i];
      memset(given, 0, strlen(given));
    } else if (arg == "--password-file") {
      if (has_password) Fail("give one --password or --password-file");
      password_file = take();
      has_password = true;
    } else if (arg == "--no-image-crc" && !inline_value) {
      options.image_crc = false;
    } else if (arg == "--span") {
      std::string text = take();
      char* end = nullptr;
      // The whole text must be decimal and in 1..0x7FFFFFFF. "1e6" fails because end stops at 'e',
      // and an empty text fails even though strtoull returns 0 for it.
      span = strtoull(text.c_str(), &end, 10);
      if (text.empty() || *end || span == 0 || span > 0x7FFFFFFF) Fail("--span needs a size in bytes: " + text);
    } else if (arg == "--span-zip" && !inline_value) {
      span_zip = true;
    } else if (arg == "--raw" && !inline_value) {
      settings.raw = true;
    } else if (arg == "--allow-windows-unsafe-names" && !inline_value) {
      settings.allow_windows_unsafe_names = true;
    } else if (arg == "--quiet" && !inline_value) {
      quiet = true;
    } else if (arg == "--level") {
      std::string text = take();
      char* end = nullptr;
      // Parsed the same way as --span: the whole text must be a number, from 1 to 12.
      long level = strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || level < 1 || level > 12) Fail("--level takes a number from 1 to 12, not " + text);
      settings.level = (int)level;
    } else if (arg == "--threads") {
      std::string text = take();
      char* end = nullptr;
      long threads = strtol(text.c_str(), &end, 10);
      if (text.empty() || *end || threads < 1 || threads > 64) Fail("--threads takes a number from 1 to 64");
      settings.threads = (unsigned)threads;
    } else if (arg == "--version" && !inline_value) {
      printf("arkivo-sfx-build " ARKIVO_BUILDER_VERSION "\n");
      return 0;
    } else {
      Fail("unknown option " + arg + "\n" + usage);
    }
  }
  // Checked only after every argument is read, so options and INPUT may come in any order.
  if (!have_input || output.empty()) Fail(std::string("INPUT and -o OUTPUT.exe are needed\n") + usage);

  // The checks from here up to PlanImage run before OutFile is created, so a rejected combination
  // never opens the output.
  if (!sign.password_file.empty() && sign.certificate.empty()) Fail("--sign-password-file needs --sign PFX");
  // The password file is read only after parsing, so --password-file and --password are told apart
  // only by has_password.
  if (!password_file.empty()) password = ReadPasswordFile(password_file);
  if (has_password) {
    CheckBuildPassword(password);
    // Raw mode copies the archive bytes unchanged, which leaves no place for encryption.
    if (settings.raw) Fail("--raw copies the archive as it is: it cannot encrypt it");
  }
  if (!sign.certificate.empty()) CheckSigner(sign);
  // The built-in stub is used unless --stub is given. An empty built-in stub means none was built
  // in.
  Bytes stub_bytes = stub.empty() ? EmbeddedStub() : ReadStubFile(stub);
  if (stub_bytes.empty()) Fail("this builder has no stub built in: give --stub PATH");
  if (span_zip && !span) Fail("--span-zip needs --span BYTES");
  if (span && !sign.certificate.empty()) Fail("--sign does not go with --span");
  if (span && has_password) Fail("--password does not go with --span");
  bool folder = IsFolder(input);
  // A spanned build writes its own volumes and returns here. That is why --sign and --password
  // were refused with --span just above.
  if (span) {
    BuildSpannedSet(stub_bytes, input, folder, settings, options, span, span_zip, quiet, output);
    return 0;
  }
  // PlanImage fixes the offset where the archive's first local header goes. The archive can
  // therefore be written before the stub's part, which depends on the archive's size, is known.
  ImageHead head = PlanImage(stub_bytes, options);

  double started = Seconds();
  Progress progress;
  // Progress is drawn only on a terminal and never with --quiet.
  progress.show = !quiet && StderrIsTerminal();
  OutFile out(output);
  // A password picks the encrypting path for both a folder and a ZIP. Otherwise a folder is zipped
  // and a ZIP file is copied. Each path writes from head.first_header on.
  ArchiveResult archive =
      has_password ? EncryptedArchive(input, folder, output, out, head.first_header, settings, progress, password)
      : folder     ? ZipFolder(input, out, head.first_header, settings, progress)
                   : CopyArchive(input, out, head.first_header, settings, progress);
  // A last update once the archive is complete.
  progress.Update(true);
  // The archive is already in the file. This writes the padding behind it and then the stub's part
  // at offset 0.
  uint64_t image_size = WriteImage(head, archive, options, out);
  // Commit runs only after every byte is written and receives the signing options. Any failure
  // before this point leaves no finished output.
  out.Commit(sign);
  if (!quiet) PrintSummary(output, archive, image_size, "", started);
  return 0;
}

// Turns a BuildFailure or an allocation failure into one line on stderr and exit status 1. Other
// exceptions are not caught here.
int BuilderMain(int argc, char** argv) {
  try {
    return Build(argc, argv);
  } catch (const BuildFailure& failure) {
    fprintf(stderr, "arkivo-sfx-build: %s\n", failure.message.c_str());
  } catch (const std::bad_alloc&) {
    fprintf(stderr, "arkivo-sfx-build: out of memory\n");
  }
  return 1;
}

#ifndef _WIN32
#ifdef __GLIBC__
#include <malloc.h>
#endif
// Defined only outside Windows.
int main(int argc, char** argv) {
#ifdef __GLIBC__
  // Piece buffers go back to the system when freed: glibc would otherwise
  // raise this threshold and keep them in each thread's arena, and the
  // resident size would grow with the thread count.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
#endif
  return BuilderMain(argc, argv);
}
#endif
