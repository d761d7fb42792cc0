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

HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) { return Allocate(bytes); }
LPVOID GlobalLock(HGLOBAL block) { return block; }
BOOL GlobalUnlock(HGLOBAL) { return FALSE; }
HGLOBAL GlobalHandle(LPCVOID address) { return const_cast<void*>(address); }
HGLOBAL GlobalFree(HGLOBAL block) {
  free(block);
  return nullptr;
}
HLOCAL LocalAlloc(UINT, SIZE_T bytes) { return Allocate(bytes); }
HLOCAL LocalFree(HLOCAL block) {
  free(block);
  return nullptr;
}
