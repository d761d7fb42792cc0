// Authenticode signing of the finished self-extractor through osslsigncode.
// The password goes to it as a file name, never on a command line that
// other users could read.
#ifndef _WIN32
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tools/sfx_build/builder.h"

// The environment is passed to posix_spawnp, so the child inherits it, PATH included.
extern char** environ;

static const char signer[] = "osslsigncode";

// OnPath walks PATH, falling back to "/usr/bin:/bin" when PATH is unset. An empty segment checks
// the bare name against the current folder. For example, "/usr/bin:" tries "/usr/bin/osslsigncode"
// and then "osslsigncode". The `<=` in the loop condition is what reaches that trailing empty
// segment.
static bool OnPath(const std::string& program) {
  const char* path = getenv("PATH");
  std::string rest = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= rest.size();) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string candidate = end > start ? rest.substr(start, end - start) + "/" + program : program;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

static void CheckReadable(const std::string& path, const char* what) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) Fail(std::string("cannot open ") + what + " " + path + ": " + strerror(errno));
  fclose(file);
}

// Fails if osslsigncode cannot be found on PATH, if the certificate cannot be opened, or, when a
// password file is given, if that file cannot be opened.
void CheckSigner(const SignOptions& sign) {
  if (!OnPath(signer))
    Fail("--sign needs osslsigncode, which is not installed (Debian: apt-get install osslsigncode); "
         "or build without --sign and sign the output with signtool or osslsigncode");
  CheckReadable(sign.certificate, "certificate");
  if (!sign.password_file.empty()) CheckReadable(sign.password_file, "password file");
}

// The first line of the password file, in a file of its own beside `out`
// (a private folder) that only the owner can read. Empty: none.
static std::string PasswordLine(const SignOptions& sign, const std::string& out) {
  if (sign.password_file.empty()) return "";
  FILE* file = fopen(sign.password_file.c_str(), "rb");
  if (!file) Fail("cannot open password file " + sign.password_file + ": " + strerror(errno));
  std::string line;
  int c;
  while ((c = fgetc(file)) != EOF && c != '\n') line += (char)c;
  fclose(file);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // With out "dist/setup.exe" the file is "dist/password". With out "setup.exe", rfind returns
  // npos, npos + 1 is 0, and the file is "password" in the current folder.
  std::string path = out.substr(0, out.rfind('/') + 1) + "password";
  // O_EXCL makes the open fail if the file already exists; mode 0600 lets only the owner read it.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  bool written = fd >= 0 && write(fd, line.data(), line.size()) == (ssize_t)line.size();
  // The in-memory copy of the password is zeroed once it is written or the write has failed.
  std::fill(line.begin(), line.end(), '\0');
  if (fd >= 0) close(fd);
  if (!written) {
    unlink(path.c_str());
    Fail("cannot pass the password to osslsigncode");
  }
  return path;
}

// Overwritten before removal: the password should not linger on disk.
static void RemovePasswordLine(const std::string& path) {
  if (path.empty()) return;
  int fd = open(path.c_str(), O_WRONLY);
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) == 0) {
      // The file is overwritten with as many zero bytes as it holds.
      std::string zeros((size_t)st.st_size, '\0');
      if (write(fd, zeros.data(), zeros.size()) < 0) {
      }
    }
    close(fd);
  }
  unlink(path.c_str());
}

void SignImage(const SignOptions& sign, const std::string& in, const std::string& out) {
  std::vector<std::string> args = {signer, "sign", "-pkcs12", sign.certificate, "-h", "sha256"};
  std::string password = PasswordLine(sign, out);
  if (!password.empty()) {
    args.push_back("-readpass");
    args.push_back(password);
  }
  args.insert(args.end(), {"-in", in, "-out", out});
  std::vector<char*> argv;
  // The argv pointers point into the strings in `args`, which stay alive until the spawn has
  // finished.
  for (std::string& a : args) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  // What osslsigncode says goes to stderr: stdout stays ours.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, descriptor 1 becomes a copy of descriptor 2.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid;
  int error = posix_spawnp(&pid, signer, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  // waitpid is retried when a signal interrupts it.
  if (!error)
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  // The password file is removed in every case, before either failure is reported.
  RemovePasswordLine(password);
  if (error) Fail(std::string("cannot run osslsigncode: ") + strerror(error));
  // If the signer was killed or exited with a non-zero status, the output it may have left is
  // deleted.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    unlink(out.c_str());
    Fail("osslsigncode could not sign the output with " + sign.certificate);
  }
}
#endif
