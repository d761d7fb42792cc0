// Headless graphics of the host stand-in: device contexts, fonts and colours,
// with text output recorded instead of drawn.
#include <string.h>
#include <strings.h>

#include "platform/host/machine.h"
#include "platform/host/window_state.h"

// Deleted fonts keep their slot for NewFont to reuse, so a handle that was deleted still points at
// live memory, and KnownObject refuses it by the flag.
struct HostGdiObject {
  bool deleted;
  bool system_owned;  // the stock font and the dialogs' template fonts
  LOGFONTA font;
};

// BeginPaint makes the DCs with paint set; only EndPaint releases those, and DeleteDC refuses
// them. Released DCs are reused by NewDc.
struct HostDc {
  HostWindow* window;  // painting a window, or null for a display context
  bool paint;
  bool released;
  HostGdiObject* font;
  COLORREF text_color, back_color;
  UINT align;
};

// Each new DC starts with this stock font. It is not in `objects`, so HostLiveFonts never counts
// it and ReleaseGdiState never frees it.
static HostGdiObject system_font{false, true, {}};
// Never destroyed, so that what they hold stays theirs until the process ends.
static std::vector<HostGdiObject*>& objects = *new std::vector<HostGdiObject*>();
static std::vector<HostDc*>& dcs = *new std::vector<HostDc*>();

void ReleaseGdiState() {
  for (HostGdiObject* o : objects) delete o;
  for (HostDc* d : dcs) delete d;
  objects.clear();
  dcs.clear();
}

// Reuses the last deleted slot in the list, else appends one. A reused slot means a new font can
// compare equal to a handle that was deleted earlier.
static HostGdiObject* NewFont(const LOGFONTA& font, bool system_owned) {
  HostGdiObject* o = nullptr;
  for (HostGdiObject* x : objects)
    if (x->deleted) o = x;
  if (!o) {
    o = new HostGdiObject();
    objects.push_back(o);
  }
  *o = HostGdiObject{false, system_owned, font};
  return o;
}

// A new DC draws black text on white, aligned TA_TOP, in the system font; released DCs are reused
// the same way as fonts.
static HostDc* NewDc(HostWindow* window, bool paint) {
  HostDc* d = nullptr;
  for (HostDc* x : dcs)
    if (x->released) d = x;
  if (!d) {
    d = new HostDc();
    dcs.push_back(d);
  }
  *d = HostDc{window, paint, false, &system_font, RGB(0, 0, 0), RGB(255, 255, 255), TA_TOP};
  return d;
}

// Only handles that are in the list count, so a foreign pointer gives false and is never
// dereferenced.
static bool LiveDc(HDC dc) {
  for (HostDc* d : dcs)
    if (d == dc) return !d->released;
  return false;
}

static bool KnownObject(HGDIOBJ object) {
  if (object == &system_font) return true;
  for (HostGdiObject* o : objects)
    if (o == object) return !o->deleted;
  return false;
}

// Points become pixels at 96 dpi, negated to mean character height. For example, 9 points gives
// -(864/72) = -12, and 10 points gives -(960/72) = -13 after truncation.
HFONT MakeTemplateFont(const char* face, int points) {
  LOGFONTA font;
  memset(&font, 0, sizeof font);
  font.lfHeight = -(points * 96 / 72);
  strncpy(font.lfFaceName, face, sizeof font.lfFaceName - 1);
  return NewFont(font, true);
}

HFONT CreateFontIndirectA(const LOGFONTA* font) {
  if (!font) return nullptr;
  HostLogCall(std::string("CreateFontIndirectA ") + font->lfFaceName);
  LOGFONTA copy = *font;
  // Forces a terminator, so a face name without one cannot run past the copy.
  copy.lfFaceName[sizeof copy.lfFaceName - 1] = 0;
  return NewFont(copy, false);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!LiveDc(dc) || !KnownObject(object)) return nullptr;
  HostGdiObject* before = dc->font;
  dc->font = object;
  return before;
}

BOOL DeleteObject(HGDIOBJ object) {
  if (!KnownObject(object)) return FALSE;
  // System-owned fonts report success but are never marked, so they stay usable.
  if (object->system_owned) return TRUE;
  for (HostDc* d : dcs)
    if (!d->released && d->font == object) return FALSE;  // still selected somewhere
  object->deleted = true;
  return TRUE;
}

HDC CreateDCA(LPCSTR driver, LPCSTR, LPCSTR, const void*) {
  if (!driver || strcasecmp(driver, "DISPLAY") != 0) return nullptr;
  return NewDc(nullptr, false);
}

BOOL DeleteDC(HDC dc) {
  // DCs from BeginPaint must be released through EndPaint instead.
  if (!LiveDc(dc) || dc->paint) return FALSE;
  dc->released = true;
  return TRUE;
}

int GetDeviceCaps(HDC dc, int index) {
  if (!LiveDc(dc)) return 0;
  return index == LOGPIXELSX || index == LOGPIXELSY ? 96 : 0;
}

DWORD GetSysColor(int index) {
  switch (index) {
    case COLOR_WINDOW: return RGB(255, 255, 255);
    case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
    case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
    case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
    case COLOR_BTNFACE: return RGB(192, 192, 192);
    case COLOR_BTNTEXT: return RGB(0, 0, 0);
  }
  // Every index not listed is black.
  return RGB(0, 0, 0);
}

#define CLR_INVALID 0xFFFFFFFFu

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (!LiveDc(dc)) return CLR_INVALID;
  COLORREF before = dc->back_color;
  dc->back_color = color;
  return before;
}

COLORREF GetBkColor(HDC dc) { return LiveDc(dc) ? dc->back_color : CLR_INVALID; }

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!LiveDc(dc)) return CLR_INVALID;
  COLORREF before = dc->text_color;
  dc->text_color = color;
  return before;
}

UINT SetTextAlign(HDC dc, UINT align) {
  if (!LiveDc(dc)) return 0xFFFFFFFFu;
  UINT before = dc->align;
  dc->align = align;
  return before;
}

// Gives the absolute value of lfHeight; a height of zero and the system font both give 16.
static LONG FontHeight(const HostGdiObject* font) {
  if (font == &system_font) return 16;
  LONG h = font->font.lfHeight;
  return h < 0 ? -h : h > 0 ? h : 16;
}

BOOL GetTextExtentPoint32A(HDC dc, LPCSTR, int length, LPSIZE size) {
  if (ui.fail_text_measure || !LiveDc(dc) || !size || length < 0) return FALSE;
  LONG height = FontHeight(dc->font);
  size->cy = height;
  // Each character is three quarters of the height, rounded up. For example, a height of 12 gives
  // (36+3)/4 = 9, so 5 characters are 45 wide.
  size->cx = length * ((height * 3 + 3) / 4);
  return TRUE;
}

BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const INT*) {
  if (!LiveDc(dc)) return FALSE;
  // With recording off, the output succeeds and nothing is kept.
  if (!ui.record_paints) return TRUE;
  HostTextOut out{};
  out.window = dc->window;
  out.id = dc->window ? dc->window->id : 0;
  out.x = x;
  out.y = y;
  out.options = options;
  if (rect) {
    out.rect = *rect;
    out.has_rect = true;
  }
  out.text.assign(text ? text : "", text ? length : 0);
  out.text_color = dc->text_color;
  out.back_color = dc->back_color;
  out.align = dc->align;
  out.font_face = dc->font == &system_font ? "System" : dc->font->font.lfFaceName;
  // Records the raw lfHeight, which may be negative, not FontHeight's value.
  out.font_height = dc->font == &system_font ? 16 : dc->font->font.lfHeight;
  ui.text_outs.push_back(out);
  return TRUE;
}

BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom) {
  if (!rect) return FALSE;
  *rect = RECT{left, top, right, bottom};
  return TRUE;
}

// The paint rectangle is the invalid area if there is one, else the whole client area. The window
// is then marked valid, and its text at that moment is appended to painted_texts.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
  if (!Alive(window) || !paint) return nullptr;
  memset(paint, 0, sizeof *paint);
  HostDc* dc = NewDc(window, true);
  paint->hdc = dc;
  paint->fErase = window->erase;
  if (window->invalid) {
    paint->rcPaint = window->invalid_rect;
  } else {
    GetClientRect(window, &paint->rcPaint);
  }
  MarkValid(window);
  window->paints++;
  window->painted_texts.push_back(window->text);
  return dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT* paint) {
  // Accepts only DCs from BeginPaint; the window argument is not checked.
  if (!paint || !LiveDc(paint->hdc) || !paint->hdc->paint) return FALSE;
  paint->hdc->released = true;
  return TRUE;
}

const std::vector<HostTextOut>& HostTextOuts() { return ui.text_outs; }
void HostClearPaintRecord() { ui.text_outs.clear(); }
void HostRecordPaints(bool on) { ui.record_paints = on; }

// Counts fonts from CreateFontIndirectA that are not deleted; template fonts and the system font
// are left out.
int HostLiveFonts() {
  int n = 0;
  for (HostGdiObject* o : objects)
    if (!o->deleted && !o->system_owned) n++;
  return n;
}

int HostLiveDcs() {
  int n = 0;
  for (HostDc* d : dcs)
    if (!d->released) n++;
  return n;
}
