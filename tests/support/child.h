// Runs a piece of the program as its own process: start-up and the dialog
// keep process-wide state and may end the process, so each scenario gets a
// fresh fork. The child's transcript and call log come back through a pipe.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "platform/host/host.h"

struct ChildResult {
  int exit_code = -1;  // -1: killed by a signal
  std::string transcript;
  std::string calls;  // the host's call log, one entry a line
};

namespace child_detail {
inline int report_fd = -1;
inline void Report() {
  if (report_fd < 0) return;
  std::string out = HostTranscript() + '\f';
  for (const std::string& call : HostCallLog()) out += call + "\n";
  for (size_t done = 0; done < out.size();) {
    ssize_t n = write(report_fd, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += (size_t)n;
  }
  close(report_fd);
  report_fd = -1;
}
}  // namespace child_detail

// `body` runs in a child after HostReset(); its result is the exit code.
inline ChildResult RunChild(const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    child_detail::report_fd = fds[1];
    atexit(child_detail::Report);
    HostReset();
    int code = body();
    exit(code);
  }
  close(fds[1]);
  std::string data;
  char chunk[4096];
  ssize_t n;
  while ((n = read(fds[0], chunk, sizeof chunk)) > 0) data.append(chunk, (size_t)n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ChildResult result;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  size_t split = data.find('\f');
  result.transcript = data.substr(0, split);
  if (split != std::string::npos) result.calls = data.substr(split + 1);
  return result;
}
