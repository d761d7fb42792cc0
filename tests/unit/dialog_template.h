// Dialog template bytes (the plain form) built from a table of controls, and
// the main dialog's table, to test the window layer and to cross-check the
// template that the message table carries.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

struct TemplateItem {
  uint16_t id;
  std::string class_name;  // "button", "edit" and "static" go in as ordinals
  std::string text;
  uint32_t style;
  int16_t x, y, cx, cy;
};

inline void PutWord(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back((uint8_t)(v & 0xFF));
  b.push_back((uint8_t)((v >> 8) & 0xFF));
}
inline void PutLong(std::vector<uint8_t>& b, uint32_t v) {
  PutWord(b, v & 0xFFFF);
  PutWord(b, v >> 16);
}
inline void PutString(std::vector<uint8_t>& b, const std::string& s) {
  for (unsigned char c : s) PutWord(b, c);
  PutWord(b, 0);
}

inline std::vector<uint8_t> BuildDialogTemplate(uint32_t style, int16_t x, int16_t y, int16_t cx,
                                                int16_t cy, const std::string& title,
                                                uint16_t points, const std::string& face,
                                                const std::vector<TemplateItem>& items) {
  std::vector<uint8_t> b;
  PutLong(b, style);
  PutLong(b, 0);
  PutWord(b, (uint16_t)items.size());
  PutWord(b, (uint16_t)x);
  PutWord(b, (uint16_t)y);
  PutWord(b, (uint16_t)cx);
  PutWord(b, (uint16_t)cy);
  PutWord(b, 0);  // no menu
  PutWord(b, 0);  // the standard dialog class
  PutString(b, title);
  if (style & 0x40) {  // DS_SETFONT
    PutWord(b, points);
    PutString(b, face);
  }
  for (const TemplateItem& item : items) {
    while (b.size() % 4) b.push_back(0);
    PutLong(b, item.style);
    PutLong(b, 0);
    PutWord(b, (uint16_t)item.x);
    PutWord(b, (uint16_t)item.y);
    PutWord(b, (uint16_t)item.cx);
    PutWord(b, (uint16_t)item.cy);
    PutWord(b, item.id);
    if (item.class_name == "button" || item.class_name == "edit" || item.class_name == "static") {
      PutWord(b, 0xFFFF);
      PutWord(b, item.class_name == "button" ? 0x80 : item.class_name == "edit" ? 0x81 : 0x82);
    } else {
      PutString(b, item.class_name);
    }
    PutString(b, item.text);
    PutWord(b, 0);  // no creation data
  }
  return b;
}

// The main dialog as its table describes it.
inline std::vector<uint8_t> MainDialogTemplateBytes() {
  const std::vector<TemplateItem> items = {
      {101, "static", "", 0x50020080, 6, 6, 162, 24},
      {105, "static", "Unzip to &folder: ", 0x50020000, 6, 32, 74, 8},
      {106, "edit", "", 0x50810080, 6, 40, 108, 12},
      {115, "button", "&Browse...", 0x50010000, 118, 39, 50, 14},
      {102, "button", "&Overwrite files without prompting", 0x50010003, 6, 56, 161, 10},
      {111, "button", "", 0x50010003, 6, 70, 166, 10},
      {1, "button", "&Unzip", 0x50010001, 174, 6, 50, 14},
      {113, "button", "Run &Arkivo", 0x50010000, 174, 24, 50, 14},
      {2, "button", "&Close", 0x50010000, 174, 42, 50, 14},
      {112, "button", "&About", 0x50010000, 174, 60, 50, 14},
      {104, "button", "&Help", 0x50010000, 174, 78, 50, 14},
      {103, "static", "", 0x50020080, 17, 82, 153, 8},
      {109, "static", "", 0x50020081, 0, 101, 230, 8},
      {201, "meter", "", 0x50800000, 6, 98, 218, 12},
  };
  return BuildDialogTemplate(0x90C800C4, 94, 23, 230, 114, "", 8, "MS Sans Serif", items);
}

// A copy in a zero-filled block of 1024 bytes, as start-up hands templates over.
inline std::vector<uint8_t> TemplateBlock(const std::vector<uint8_t>& bytes) {
  std::vector<uint8_t> block(1024, 0);
  for (size_t i = 0; i < bytes.size() && i < block.size(); i++) block[i] = bytes[i];
  return block;
}
