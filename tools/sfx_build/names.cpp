// Member names: UTF-8, the stub's unsafe-name rule, and what Windows cannot
// hold, found before anyone ships a self-extractor that fails on a user's
// machine.
#include <map>
#include <set>

#include "tools/sfx_build/builder.h"

// Names may use either separator, so every path test treats '/' and '\\' alike.
static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool IsAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Decodes one code point; false on invalid UTF-8 (overlong forms,
// surrogates, beyond U+10FFFF, cut short).
static bool NextCodePoint(const std::string& s, size_t* at, uint32_t* cp) {
  // The lead byte sets the sequence length, its payload bits and the smallest value that length
  // may encode. Leads 0xC0 and 0xC1 are refused outright, since they could only start overlong
  // two-byte forms.
  unsigned char c = (unsigned char)s[*at];
  size_t more;
  uint32_t value, minimum;
  if (c < 0x80) {
    *cp = c;
    (*at)++;
    return true;
  } else if (c >= 0xC2 && c < 0xE0) {
    more = 1, value = c & 0x1F, minimum = 0x80;
  } else if (c >= 0xE0 && c < 0xF0) {
    more = 2, value = c & 0x0F, minimum = 0x800;
  } else if (c >= 0xF0 && c < 0xF5) {
    more = 3, value = c & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  for (size_t k = 1; k <= more; k++) {
    // The same test catches a sequence cut short by the end of the string, so no byte past the end
    // is read.
    if (*at + k >= s.size() || ((unsigned char)s[*at + k] & 0xC0) != 0x80) return false;
    value = (value << 6) | ((unsigned char)s[*at + k] & 0x3F);
  }
  // Example: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80, so the code point is
  // U+00E9 and at advances by 2. E0 80 80 gives 0, below 0x800, and is refused as overlong.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value < 0xE000)) return false;
  *cp = value;
  *at += more + 1;
  return true;
}

// An empty string is valid.
bool IsValidUtf8(const std::string& s) {
  uint32_t cp;
  for (size_t at = 0; at < s.size();)
    if (!NextCodePoint(s, &at, &cp)) return false;
  return true;
}

// Unsafe means two leading separators, a drive letter after at most one leading separator, or any
// element that is exactly "..". For example, "a/../b" and "/c:x" are unsafe, but "a..b" is not.
// The scan stops at an embedded NUL.
bool IsUnsafeName(const std::string& name) {
  size_t p = 0;
  if (p < name.size() && IsSeparator(name[p])) p++;
  if (p < name.size() && IsSeparator(name[p])) return true;
  // OR-ing 0x20 folds an ASCII upper-case letter to lower case, so one range test covers both.
  if (p + 1 < name.size() && ((name[p] | 0x20) >= 'a' && (name[p] | 0x20) <= 'z') && name[p + 1] == ':')
    return true;
  size_t element = p;
  for (size_t q = p;; q++) {
    bool end = q >= name.size() || name[q] == '\0';
    if (!end && !IsSeparator(name[q])) continue;
    if (q - element == 2 && name[element] == '.' && name[element + 1] == '.') return true;
    if (end) return false;
    element = q + 1;
  }
}

// Control characters show as '?' so that a message stays on one line.
std::string Shown(const std::string& name) {
  std::string out = "'";
  for (unsigned char c : name) out += c < 0x20 || c == 0x7F ? '?' : (char)c;
  return out + "'";
}

// Upper case as Windows compares names, for the scripts people use most:
// ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic, fullwidth Latin.
static uint32_t Upper(uint32_t c) {
  if (c >= 'a' && c <= 'z') return c - 0x20;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Most Latin Extended-A pairs have upper case on the even code point, but 0x139–0x148 and
  // 0x179–0x17E are shifted by one. For example, 0x101 gives 0x100, and 0x13A gives 0x139.
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    bool odd_upper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    if (odd_upper ? (c % 2 == 0) : (c % 2 == 1)) return c - 1;
    return c;
  }
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
  // Final sigma folds to the same capital as σ.
  if (c == 0x3C2) return 0x3A3;
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  // Maps 0x450–0x45F onto 0x400–0x40F.
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

// The key two names share when Windows takes them for the same file.
static std::string CaseKey(const std::string& name, bool utf8) {
  // Each code point becomes four bytes, low byte first. Non-UTF-8 names, and bytes that do not
  // decode, fold only ASCII letters. A backslash becomes '/' so that both separators give one key.
  std::string key;
  uint32_t cp;
  for (size_t at = 0; at < name.size();) {
    if (utf8 && NextCodePoint(name, &at, &cp)) {
      cp = Upper(cp);
    } else {
      cp = (unsigned char)name[at++];
      if (cp >= 'a' && cp <= 'z') cp -= 0x20;
    }
    if (cp == '\\') cp = '/';
    for (int k = 0; k < 4; k++) key += (char)(cp >> (8 * k));
  }
  return key;
}

static bool IsDeviceName(const std::string& element) {
  // The part before the first dot, with trailing blanks dropped and upper-cased, is compared.
  // "com1.txt" and "NUL " match, but "COM0" and "CONSOLE" do not.
  std::string base = element.substr(0, element.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = (char)(c - 0x20);
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
         base[3] >= '1' && base[3] <= '9';
}

// Why Windows cannot hold the name; empty when it can.
static std::string WindowsProblem(const std::string& name) {
  // Characters are checked one by one. Each whole element is checked at a separator or at the end.
  // Empty elements, ".", and ".." are passed over.
  size_t element = 0;
  for (size_t q = 0;; q++) {
    bool end = q >= name.size();
    if (!end && !IsSeparator(name[q])) {
      unsigned char c = (unsigned char)name[q];
      if (c < 0x20) return "holds a control character";
      if (c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*')
        return std::string("holds '") + (char)c + "'";
      continue;
    }
    std::string e = name.substr(element, q - element);
    if (!e.empty() && e != "." && e != "..") {
      if (e.back() == '.' || e.back() == ' ') return "'" + e + "' ends in a dot or a blank";
      if (IsDeviceName(e)) return "'" + e + "' is a device name";
    }
    if (end) return "";
    element = q + 1;
  }
}

void CheckWindowsNames(const std::vector<NameToCheck>& names, bool allow) {
  // With the allow switch set, neither the per-name checks nor the case checks run.
  if (allow) return;
  std::vector<std::string> problems;
  for (const NameToCheck& n : names) {
    std::string why = WindowsProblem(n.name);
    if (!why.empty()) problems.push_back(Shown(n.name) + ": " + why);
  }
  // Every path the run creates, folders included; two files, or a file and
  // a folder, on one key would meet on Windows.
  struct Seen {
    std::string name;
    bool folder;
  };
  std::map<std::string, Seen> seen;
  std::set<std::string> reported;
  for (const NameToCheck& n : names) {
    std::string name = n.name;
    while (!name.empty() && IsSeparator(name.back())) name.pop_back();
    // Each prefix ending at a separator is a folder. The whole name is a file unless the entry is
    // a folder, so "a/b/c.txt" yields "a", "a/b", and "a/b/c.txt". Trailing separators are removed
    // first, so "a/b/" counts as "a/b".
    for (size_t q = 0; q <= name.size(); q++) {
      if (q < name.size() && !IsSeparator(name[q])) continue;
      bool folder = q < name.size() || n.folder;
      std::string path = name.substr(0, q);
      auto [it, fresh] = seen.insert({CaseKey(path, n.utf8), Seen{path, folder}});
      // A folder met again as a folder is the normal shared parent. Every other repeat of a key is
      // a conflict.
      if (fresh || (folder && it->second.folder)) continue;
      std::string why;
      // A different spelling on one key is a case clash. The same spelling with a different kind
      // is a file-and-folder clash. Otherwise the same file appears twice.
      if (it->second.name != path)
        why = Shown(it->second.name) + " and " + Shown(path) + ": differ only in case";
      else if (it->second.folder != folder)
        why = Shown(path) + ": both a file and a folder";
      else
        why = Shown(path) + ": stored twice";
      // Identical messages, such as a clash repeated under many members, are listed once.
      if (reported.insert(why).second) problems.push_back(why);
    }
  }
  if (problems.empty()) return;
  std::string message = std::to_string(problems.size()) +
                        " name(s) that Windows cannot hold (--allow-windows-unsafe-names to build anyway):";
  for (const std::string& p : problems) message += "\n  " + p;
  Fail(message);
}
