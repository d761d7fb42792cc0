// Host runtime: the C library does the memory work.
#include <string.h>

#include "platform/platform.h"

void CopyMemoryBytes(void* dest, const void* src, size_t n) {
  if (n) memcpy(dest, src, n);
}
void FillMemoryBytes(void* dest, int value, size_t n) {
  if (n) memset(dest, value, n);
}
int CompareMemoryBytes(const void* a, const void* b, size_t n) {
  return n && memcmp(a, b, n) != 0;
}
size_t TextLength(const char* s) { return strlen(s); }
