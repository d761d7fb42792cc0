// Host wvsprintfA: the subset of placeholders the system uses, with the
// Windows rule that "l" means 32 bits and at most 1024 characters are written.
#include <stdio.h>
#include <string.h>

#include <string>

#include "platform/host/machine.h"

// Each directive is rebuilt from its flags, width and precision, and snprintf gets it with the
// conversion letter appended. The l and h modifiers are dropped, so every number is read as a
// 32-bit int or unsigned. For example, "%08lx" with 255 becomes "%08x" and gives "000000ff". The
// result is cut to 1023 characters plus the terminator, so the buffer must hold 1024 bytes.
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args) {
  std::string out;
  for (const char* p = format; *p; p++) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    std::string directive = "%";
    p++;
    while (*p == '-' || *p == '#' || *p == '0') directive += *p++;
    while (*p >= '0' && *p <= '9') directive += *p++;
    if (*p == '.') {
      directive += *p++;
      while (*p >= '0' && *p <= '9') directive += *p++;
    }
    while (*p == 'l' || *p == 'h') p++;  // 32 bits either way
    // snprintf bounds each piece to this buffer, so a very large width is cut to 1099 characters
    // rather than overrunning it.
    char piece[1100];
    switch (*p) {
      case 'd':
      case 'i': snprintf(piece, sizeof piece, (directive + "d").c_str(), va_arg(args, int)); break;
      case 'u': snprintf(piece, sizeof piece, (directive + "u").c_str(), va_arg(args, unsigned)); break;
      case 'x': snprintf(piece, sizeof piece, (directive + "x").c_str(), va_arg(args, unsigned)); break;
      case 'X': snprintf(piece, sizeof piece, (directive + "X").c_str(), va_arg(args, unsigned)); break;
      // %c keeps none of the flags or width that were gathered.
      case 'c': snprintf(piece, sizeof piece, "%c", (char)va_arg(args, int)); break;
      case 's': {
        const char* s = va_arg(args, const char*);
        snprintf(piece, sizeof piece, (directive + "s").c_str(), s ? s : "(null)");
        break;
      }
      case '%': snprintf(piece, sizeof piece, "%%"); break;
      // A '%' at the end of the format (flags included) reaches the terminator. p steps back so
      // the loop's p++ lands on the terminator and ends the loop, rather than reading past it.
      case 0: p--; piece[0] = 0; break;
      // An unknown letter is written as itself, its flags are dropped, and no argument is taken.
      default: snprintf(piece, sizeof piece, "%c", *p); break;
    }
    out += piece;
    // Stops gathering once the limit is reached; the resize below trims any piece that went over
    // it.
    if (out.size() >= 1023) break;
  }
  if (out.size() > 1023) out.resize(1023);
  memcpy(buffer, out.c_str(), out.size() + 1);
  return (int)out.size();
}

int wsprintfA(LPSTR buffer, LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  int n = wvsprintfA(buffer, format, args);
  va_end(args);
  return n;
}
