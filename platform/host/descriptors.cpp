// Host stand-in: handles for descriptors the tools already hold.
#include <fcntl.h>

#include "platform/host/host.h"
#include "platform/host/machine.h"

HFILE HostHandleForDescriptor(int fd) {
  int copy = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  HostFileOpened(copy);
  return copy < 0 ? HFILE_ERROR : copy;
}
