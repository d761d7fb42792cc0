// Host stand-in: global and local memory blocks over calloc/free. A block's
// handle is its address; a test can make the Nth allocation fail.
#include <stdlib.h>

#include "platform/host/machine.h"

static void* Allocate(SIZE_T bytes) {
  HostCountAllocation();
  if (host.fail_allocation > 0 && --host.fail_allocation == 0) return nullptr;
  return calloc(1, bytes ? bytes : 1);
}

void HostFailAllocation(int nth) { host.fail_allocation = nth; }

void HostWatchRelease(const void* block, size_t size) {
  host.watched_block = block;
  host.watched_size = size;
  host.watched_state = -1;
}
int HostWatchedReleaseState() { return host.watched_state; }

static void Release(void* block) {
  if (block && block == host.watched_block) {
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    host.watched_state = 1;
    for (size_t i = 0; i < host.watched_size; i++)
      if (bytes[i]) host.watched_state = 0;
    host.watched_block = nullptr;
  }
  free(block);
}

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) { return Allocate(bytes); }
LPVOID GlobalLock(HGLOBAL block) { return block; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }
HGLOBAL GlobalHandle(LPCVOID address) { return const_cast<void*>(address); }
HGLOBAL GlobalFree(HGLOBAL block) {
  Release(block);
  return nullptr;
}
HLOCAL LocalAlloc(UINT, SIZE_T bytes) { return Allocate(bytes); }
HLOCAL LocalFree(HLOCAL block) {
  Release(block);
  return nullptr;
}
