// OEM to ANSI conversion of the host stand-in: code page 437 to code page
// 1252. The lower half is the same in both. A character of 437 that 1252 has
// becomes that character; the rest (box drawing, shades, Greek, mathematical
// signs) become the nearest plain character of our own choosing.
#include <ctype.h>
#include <locale.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <string>

#include "platform/host/machine.h"
#include "platform/platform.h"

static const uint8_t oem_to_ansi[128] = {
    // 0x80: C-cedilla, u-diaeresis, e-acute, a-circumflex, a-diaeresis, a-grave, a-ring, c-cedilla,
    //       e-circumflex, e-diaeresis, e-grave, i-diaeresis, i-circumflex, i-grave, A-diaeresis, A-ring
    0xC7, 0xFC, 0xE9, 0xE2, 0xE4, 0xE0, 0xE5, 0xE7, 0xEA, 0xEB, 0xE8, 0xEF, 0xEE, 0xEC, 0xC4, 0xC5,
    // 0x90: E-acute, ae, AE, o-circumflex, o-diaeresis, o-grave, u-circumflex, u-grave,
    //       y-diaeresis, O-diaeresis, U-diaeresis, cent, pound, yen, peseta, f-hook
    0xC9, 0xE6, 0xC6, 0xF4, 0xF6, 0xF2, 0xFB, 0xF9, 0xFF, 0xD6, 0xDC, 0xA2, 0xA3, 0xA5, 'P', 0x83,
    // 0xA0: a-acute, i-acute, o-acute, u-acute, n-tilde, N-tilde, ordinals, inverted question,
    //       reversed not, not, one half, one quarter, inverted exclamation, guillemets
    0xE1, 0xED, 0xF3, 0xFA, 0xF1, 0xD1, 0xAA, 0xBA, 0xBF, 0xAC, 0xAC, 0xBD, 0xBC, 0xA1, 0xAB, 0xBB,
    // 0xB0: shades, then box drawing
    '#', '#', '#', '|', '+', '+', '+', '+', '+', '+', '|', '+', '+', '+', '+', '+',
    // 0xC0: box drawing
    '+', '+', '+', '+', '-', '+', '+', '+', '+', '+', '+', '+', '+', '=', '+', '+',
    // 0xD0: box drawing, then blocks
    '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '+', '#', '#', '#', '#', '#',
    // 0xE0: alpha, sharp s, Gamma, pi, Sigma, sigma, micro, tau,
    //       Phi, Theta, Omega, delta, infinity, phi, epsilon, intersection
    'a', 0xDF, 'G', 'p', 'S', 's', 0xB5, 't', 'F', 'T', 'O', 'd', '8', 'f', 'e', 'n',
    // 0xF0: identical, plus-minus, greater-equal, less-equal, integral halves, division,
    //       almost equal, degree, bullet, middle dot, square root, superscript n, superscript 2,
    //       black square, no-break space
    '=', 0xB1, '>', '<', '(', ')', 0xF7, '~', 0xB0, 0xB7, 0xB7, 'v', 'n', 0xB2, 0x95, 0xA0,
};

BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length) {
  if (!src || !dst) return FALSE;
  for (DWORD i = 0; i < length; i++) {
    uint8_t c = (uint8_t)src[i];
    dst[i] = (char)(c < 0x80 ? c : oem_to_ansi[c - 0x80]);
  }
  return TRUE;
}

// ---- ANSI (1252), UTF-8 and UTF-16 ------------------------------------------
// 1252 is Latin-1 except 0x80-0x9F; its five unassigned bytes map to the C1
// controls of the same value, as Windows maps them.
static const uint16_t ansi_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

static uint16_t AnsiToUnit(uint8_t c) { return c >= 0x80 && c < 0xA0 ? ansi_high[c - 0x80] : c; }

// The 1252 byte of a character, or -1 when the code page has none.
static int UnitToAnsi(uint32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return (int)c;
  for (int i = 0; i < 32; i++)
    if (ansi_high[i] == c) return 0x80 + i;
  return -1;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
// Returns the bytes taken (0: invalid) and the code point.
static int DecodeUtf8(const uint8_t* s, size_t left, uint32_t* code) {
  uint8_t c = s[0];
  if (c < 0x80) {
    *code = c;
    return 1;
  }
  int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
  if (length == 0 || c > 0xF4 || (size_t)length > left) return 0;
  uint32_t value = c & (0x7F >> length);
  for (int i = 1; i < length; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (s[i] & 0x3F);
  }
  static const uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  *code = value;
  return length;
}

static void EncodeUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += (char)c;
  } else if (c < 0x800) {
    *out += (char)(0xC0 | (c >> 6));
    *out += (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out += (char)(0xE0 | (c >> 12));
    *out += (char)(0x80 | ((c >> 6) & 0x3F));
    *out += (char)(0x80 | (c & 0x3F));
  } else {
    *out += (char)(0xF0 | (c >> 18));
    *out += (char)(0x80 | ((c >> 12) & 0x3F));
    *out += (char)(0x80 | ((c >> 6) & 0x3F));
    *out += (char)(0x80 | (c & 0x3F));
  }
}

// Gives back the result's length (NUL counted when the source length was -1),
// or 0 when the target is too small or the source is invalid under `strict`.
template <typename Unit>
static int Deliver(const std::basic_string<Unit>& result, Unit* target, int target_length) {
  if (target_length == 0) return (int)result.size();
  if ((int)result.size() > target_length) return 0;
  std::copy(result.begin(), result.end(), target);
  return (int)result.size();
}

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                        LPWSTR target, int target_length) {
  if (!source || source_length == 0 || target_length < 0) return 0;
  size_t length = source_length < 0 ? strlen(source) + 1 : (size_t)source_length;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(source);
  std::basic_string<WCHAR> result;
  for (size_t i = 0; i < length;) {
    if (code_page != CP_UTF8) {
      result += AnsiToUnit(s[i++]);
      continue;
    }
    uint32_t c;
    int taken = DecodeUtf8(s + i, length - i, &c);
    if (!taken) {
      if (flags & MB_ERR_INVALID_CHARS) return 0;
      c = 0xFFFD;
      taken = 1;
    }
    i += (size_t)taken;
    if (c >= 0x10000) {
      result += (WCHAR)(0xD800 + ((c - 0x10000) >> 10));
      result += (WCHAR)(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      result += (WCHAR)c;
    }
  }
  return Deliver(result, target, target_length);
}

// No best-fit mapping on the host: a character 1252 lacks is the default
// character, as Windows gives it with WC_NO_BEST_FIT_CHARS.
int WideCharToMultiByte(UINT code_page, DWORD, LPCWSTR source, int source_length, LPSTR target,
                        int target_length, LPCSTR default_char, BOOL* used_default) {
  if (!source || source_length == 0 || target_length < 0) return 0;
  size_t length = 0;
  if (source_length < 0) {
    while (source[length]) length++;
    length++;
  } else {
    length = (size_t)source_length;
  }
  if (used_default) *used_default = FALSE;
  std::string result;
  for (size_t i = 0; i < length; i++) {
    uint32_t c = source[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && source[i + 1] >= 0xDC00 &&
        source[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (source[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (code_page == CP_UTF8) {
      EncodeUtf8(c, &result);
      continue;
    }
    int byte = UnitToAnsi(c);
    if (byte < 0) {
      if (used_default) *used_default = TRUE;
      byte = default_char ? (uint8_t)*default_char : '?';
    }
    result += (char)byte;
  }
  return Deliver(result, target, target_length);
}

std::string HostAnsiToUtf8(const char* text) {
  std::string out;
  const char* end = text;
  while (*end && (uint8_t)*end < 0x80) end++;
  if (!*end) return std::string(text, (size_t)(end - text));  // ASCII: the same bytes
  for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; p++)
    EncodeUtf8(AnsiToUnit(*p), &out);
  return out;
}

std::string HostUtf8ToAnsi(const std::string& text) {
  std::string out;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    uint32_t c;
    int taken = DecodeUtf8(s + i, text.size() - i, &c);
    if (!taken) {
      c = 0xFFFD;
      taken = 1;
    }
    i += (size_t)taken;
    int byte = UnitToAnsi(c);
    out += (char)(byte < 0 ? '?' : byte);
  }
  return out;
}

std::string HostWideToUtf8(const WCHAR* text) {
  int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out((size_t)(length > 0 ? length : 1), '\0');
  if (length > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  out.resize(strlen(out.c_str()));
  return out;
}

// Names compared as Windows compares them: without regard to case, in every
// script (the C.UTF-8 locale's upper case, ASCII where it is missing).
static uint32_t UpperForNames(uint32_t c) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", (locale_t)0);
  if (utf8) return (uint32_t)towupper_l((wint_t)c, utf8);
  return c < 0x80 ? (uint32_t)toupper((int)c) : c;
}

bool HostSameNameIgnoringCase(const std::string& a, const std::string& b) {
  const uint8_t* s = reinterpret_cast<const uint8_t*>(a.data());
  const uint8_t* t = reinterpret_cast<const uint8_t*>(b.data());
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    uint32_t c, d;
    int m = DecodeUtf8(s + i, a.size() - i, &c), n = DecodeUtf8(t + j, b.size() - j, &d);
    if (!m || !n) {
      if (s[i] != t[j]) return false;
      i++, j++;
      continue;
    }
    i += (size_t)m;
    j += (size_t)n;
    if (c != d && UpperForNames(c) != UpperForNames(d)) return false;
  }
  return i == a.size() && j == b.size();
}

// Two valid UTF-8 names are the same name to HostSameNameIgnoringCase
// exactly when their keys are equal. A name with bytes that do not decode
// has no key: the comparison takes those byte by byte.
bool HostNameCaseKey(const std::string& name, std::string* key) {
  // The ASCII characters' upper case from the same rule, once.
  static const struct AsciiUpper {
    uint32_t of[128];
    AsciiUpper() {
      for (uint32_t c = 0; c < 128; c++) of[c] = UpperForNames(c);
    }
  } ascii;
  const uint8_t* s = reinterpret_cast<const uint8_t*>(name.data());
  key->clear();
  for (size_t i = 0; i < name.size();) {
    uint32_t c;
    int taken = DecodeUtf8(s + i, name.size() - i, &c);
    if (!taken) return false;
    i += (size_t)taken;
    EncodeUtf8(c < 0x80 ? ascii.of[c] : UpperForNames(c), key);
  }
  return true;
}
