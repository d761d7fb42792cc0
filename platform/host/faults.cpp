// Host stand-in: the failures a test asks for (the Nth read of a file fails or
// comes back short, the Nth write stops at a full disk) and the counts of
// reads, writes and allocations a run made, so that a table can try every N.
#include "platform/host/machine.h"

static struct {
  int fail_read = 0, short_read = 0, fail_write = 0;
  HostCallCounts counts;
} faults;

void HostResetFaults() { faults = {}; }

void HostFailRead(int nth, bool short_read) {
  faults.fail_read = short_read ? 0 : nth;
  faults.short_read = short_read ? nth : 0;
}
void HostFailWrite(int nth) { faults.fail_write = nth; }
HostCallCounts HostCounts() { return faults.counts; }

static bool Due(int* nth) { return *nth > 0 && --*nth == 0; }

int HostReadFault(UINT* count) {
  faults.counts.reads++;
  if (Due(&faults.fail_read)) return HOST_FAULT_FAIL;
  if (Due(&faults.short_read)) {
    *count /= 2;
    return HOST_FAULT_SHORT;
  }
  return 0;
}

int HostWriteFault(UINT* count) {
  faults.counts.writes++;
  if (!Due(&faults.fail_write)) return 0;
  // A full disk takes what fits, then nothing.
  *count /= 2;
  return *count ? HOST_FAULT_SHORT : HOST_FAULT_FAIL;
}

void HostCountAllocation() { faults.counts.allocations++; }
