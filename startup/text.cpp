// Bounded text copies and formatting, the same on both platforms.
#include <stdarg.h>

#include "platform/platform.h"

size_t CopyText(char* dest, const char* src, size_t capacity) {
  if (capacity == 0) return 0;
  size_t n = 0;
  while (n + 1 < capacity && src[n]) {
    dest[n] = src[n];
    n++;
  }
  dest[n] = 0;
  return n;
}

size_t AppendText(char* dest, const char* src, size_t capacity) {
  size_t used = 0;
  while (used < capacity && dest[used]) used++;
  if (used >= capacity) return used;
  return used + CopyText(dest + used, src, capacity - used);
}

int FormatText(char* dest, size_t capacity, const char* format, ...) {
  // wvsprintfA writes at most 1024 characters with the NUL.
  char scratch[1025];
  va_list args;
  va_start(args, format);
  wvsprintfA(scratch, format, args);
  va_end(args);
  scratch[1024] = 0;
  return (int)CopyText(dest, scratch, capacity);
}
