// The two dialog templates, byte for byte: the plain DLGTEMPLATE form with
// 16-bit strings, a font, and every control on a 4-byte boundary.
#include <cstddef>

#include "tools/msggen/msggen.h"

namespace {

// Written as the template's first long; the font flag in it is what makes the point size and face
// name after the title part of the header.
constexpr uint32_t kDialogStyle = 0x90C800C4;  // popup, visible, caption, sysmenu, modal frame, font, 3D
constexpr uint16_t kButton = 0x0080;
constexpr uint16_t kEdit = 0x0081;
constexpr uint16_t kStatic = 0x0082;

// One control item: a nonzero ordinal names a predefined class and is written as 0xFFFF followed
// by the ordinal, while 0 writes class_name as a 16-bit string instead.
struct Control {
  uint16_t id;
  uint16_t ordinal;   // 0: the class is `class_name`
  const char* class_name;
  const char* text;   // nullptr: none
  uint32_t style;
  int16_t x, y, cx, cy;
};

// Little-endian, low byte first: 0x1234 is written as 34 12.
void Word(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low word first, so the whole value is little-endian: 0x90C800C4 is written as C4 00 C8 90.
void Long(Bytes& b, uint32_t v) {
  Word(b, uint16_t(v));
  Word(b, uint16_t(v >> 16));
}
// 7-bit texts only: each byte becomes one 16-bit character.
void WideText(Bytes& b, const char* s) {
  // The cast to uint8_t keeps each byte between 0 and 255 with no sign extension; a null s writes
  // only the terminating zero word, which is how a control with no text is encoded.
  for (; s && *s; s++) Word(b, uint8_t(*s));
  Word(b, 0);
}
// Pads relative to the first byte of b, which is the first byte of the template.
void Align4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

// Writes the header (style, zero extended style, control count, position and size, no menu, the
// standard class, the title, point size and face name), then each control's item.
Bytes BuildTemplate(int16_t x, int16_t y, int16_t cx, int16_t cy, const char* title,
                    const Control* controls, size_t count) {
  Bytes b;
  Long(b, kDialogStyle);
  Long(b, 0);
  // The count is taken from the array, so it always matches the items that follow.
  Word(b, uint16_t(count));
  Word(b, uint16_t(x));
  Word(b, uint16_t(y));
  Word(b, uint16_t(cx));
  Word(b, uint16_t(cy));
  Word(b, 0);  // no menu
  Word(b, 0);  // standard dialog class
  WideText(b, title);
  // The point size, which must come just before the face name.
  Word(b, 8);
  WideText(b, "MS Sans Serif");
  for (size_t i = 0; i < count; i++) {
    const Control& c = controls[i];
    // Each control item starts at a 4-byte boundary, after whatever odd-length strings came before
    // it.
    Align4(b);
    Long(b, c.style);
    Long(b, 0);
    Word(b, uint16_t(c.x));
    Word(b, uint16_t(c.y));
    Word(b, uint16_t(c.cx));
    Word(b, uint16_t(c.cy));
    Word(b, c.id);
    if (c.ordinal) {
      Word(b, 0xFFFF);
      Word(b, c.ordinal);
    } else {
      WideText(b, c.class_name);
    }
    WideText(b, c.text);
    Word(b, 0);  // no creation data
  }
  return b;
}

}  // namespace

// The generator rejects any result that is not kMainTemplateSize (642) bytes, so changing a text,
// control or class name here also means changing that constant.
Bytes MainDialogTemplate() {
  static const Control controls[] = {
      {101, kStatic, nullptr, nullptr, 0x50020080, 6, 6, 162, 24},
      {105, kStatic, nullptr, "Unzip to &folder: ", 0x50020000, 6, 32, 74, 8},
      {106, kEdit, nullptr, nullptr, 0x50810080, 6, 40, 108, 12},
      {115, kButton, nullptr, "&Browse...", 0x50010000, 118, 39, 50, 14},
      {102, kButton, nullptr, "&Overwrite files without prompting", 0x50010003, 6, 56, 161, 10},
      {111, kButton, nullptr, nullptr, 0x50010003, 6, 70, 166, 10},
      {1, kButton, nullptr, "&Unzip", 0x50010001, 174, 6, 50, 14},
      {113, kButton, nullptr, "Run &Arkivo", 0x50010000, 174, 24, 50, 14},
      {2, kButton, nullptr, "&Close", 0x50010000, 174, 42, 50, 14},
      {112, kButton, nullptr, "&About", 0x50010000, 174, 60, 50, 14},
      {104, kButton, nullptr, "&Help", 0x50010000, 174, 78, 50, 14},
      {103, kStatic, nullptr, nullptr, 0x50020080, 17, 82, 153, 8},
      {109, kStatic, nullptr, nullptr, 0x50020081, 0, 101, 230, 8},
      {201, 0, "meter", nullptr, 0x50800000, 6, 98, 218, 12},
  };
  // An empty title still writes one zero word.
  return BuildTemplate(94, 23, 230, 114, "", controls, std::size(controls));
}

// This must come to kPasswordTemplateSize (406) bytes, or the generator stops.
Bytes PasswordDialogTemplate() {
  static const Control controls[] = {
      {401, kStatic, nullptr,
       "This self-extracting Zip file is password protected.\n\nPlease type the &password:",
       0x50020000, 6, 6, 174, 24},
      {402, kEdit, nullptr, nullptr, 0x508100A0, 6, 38, 174, 12},
      {1, kButton, nullptr, "OK", 0x50010001, 35, 56, 50, 14},
      {2, kButton, nullptr, "Cancel", 0x50010000, 101, 56, 50, 14},
  };
  return BuildTemplate(71, 71, 186, 76, "Arkivo Self-Extractor - Password", controls,
                       std::size(controls));
}
