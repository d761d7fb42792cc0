// The progress meter: a bar of range and position words with the current
// member's status text written across it in two colours.
#include "ui/meter.h"

#include "archive/extract.h"
#include "archive/state.h"
#include "startup/image.h"
#include "ui/main_dialog.h"

// Window words: the range at byte 0, the position at byte 2.
#define METER_RANGE_WORD 0
#define METER_POS_WORD 2

ATOM RegisterMeterClass(HINSTANCE instance) {
  WNDCLASSA meter_class;
  FillMemoryBytes(&meter_class, 0, sizeof meter_class);
  meter_class.style = CS_HREDRAW | CS_VREDRAW;
  meter_class.lpfnWndProc = MeterWndProc;
  meter_class.cbWndExtra = 4;
  meter_class.hInstance = instance;
  meter_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  meter_class.lpszClassName = "Meter";
  return RegisterClassA(&meter_class);
}

HFONT SelectMeterFont(HDC dc, HFONT saved, bool create) {
  if (!create) {
    if (!saved) return nullptr;
    HGDIOBJ mine = SelectObject(dc, saved);
    if (mine) DeleteObject(mine);
    return nullptr;
  }
  LOGFONTA description;
  FillMemoryBytes(&description, 0, sizeof description);
  CopyText(description.lfFaceName, "MS Sans Serif", sizeof description.lfFaceName);
  description.lfCharSet = SHIFTJIS_CHARSET;
  // Six points, multiplied before dividing. The paint's own screen DC has
  // the display's resolution: no display DC is made for each paint.
  description.lfHeight = GetDeviceCaps(dc, LOGPIXELSY) * -6 / 72;
  HFONT font = CreateFontIndirectA(&description);
  if (!font) return nullptr;
  return (HFONT)SelectObject(dc, font);
}

// The text and position of the last paint: an update that would paint the
// same text at the same position again is left out.
static char painted_status[STATUS_TEXT_SIZE];
static UINT painted_position;

// Swaps the text and background colours of `dc`.
static void SwapColours(HDC dc) {
  COLORREF previous_text = SetTextColor(dc, GetBkColor(dc));
  SetBkColor(dc, previous_text);
}

static void PaintMeter(HWND window) {
  UINT range = (WORD)SendMessageA(window, METER_GETRANGE, 0, 0);
  UINT position = (WORD)SendMessageA(window, METER_GETPOS, 0, 0);
  if (range == 0) {
    range = 1;
    position = 0;
  }
  char text[STATUS_TEXT_SIZE];
  FormatMemberStatus(text);
  CopyText(painted_status, text, STATUS_TEXT_SIZE);
  painted_position = position;
  int length = (int)TextLength(text);

  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  HFONT saved = SelectMeterFont(dc, nullptr, true);
  SetBkColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
  SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHT));
  SetTextAlign(dc, TA_CENTER | TA_TOP);
  SwapColours(dc);

  RECT client;
  GetClientRect(window, &client);
  int32_t width = client.right, height = client.bottom;
  RECT done;
  SetRect(&done, 0, 0, (int)(width * (int32_t)position / (int32_t)range), height);
  int x = width / 2, y = 0;
  SIZE extent;
  if (GetTextExtentPoint32A(dc, "X", 1, &extent)) {
    // A quarter of the spare height, rounded down.
    y = (height - extent.cy) >> 2;
    ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &done, text, (UINT)length, nullptr);
  }
  RECT rest;
  SetRect(&rest, done.right, 0, width, height);
  SwapColours(dc);
  ExtTextOutA(dc, x, y, ETO_CLIPPED | ETO_OPAQUE, &rest, text, (UINT)length, nullptr);

  SelectMeterFont(dc, saved, false);
  EndPaint(window, &paint);
}

// Stores a word and repaints at once.
static void SetMeterWord(HWND window, int index, WPARAM value) {
  SetWindowWord(window, index, (WORD)value);
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
}

LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case METER_SETRANGE:
      SetMeterWord(window, METER_RANGE_WORD, wparam);
      return 0;
    case METER_GETRANGE:
      return GetWindowWord(window, METER_RANGE_WORD);
    case METER_SETPOS:
      SetMeterWord(window, METER_POS_WORD, wparam);
      return 0;
    case METER_GETPOS:
      return GetWindowWord(window, METER_POS_WORD);
    case WM_CREATE:
      SendMessageA(window, METER_SETRANGE, 100, 0);
      SendMessageA(window, METER_SETPOS, 50, 0);
      return 0;
    case WM_GETDLGCODE:
      return DLGC_STATIC;
    case WM_PAINT:
      PaintMeter(window);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// Under Wine every paint is a trip to the X server, and a run calls this
// every 64 KB: the meter is repainted only when its percentage or its text
// changes. A hidden meter is painted when it is shown. The rest of the
// dialog (the status line while the meter is hidden) is painted at the next
// look at the queue: within 20 ms, and at the end of each member.
void UpdateMeter() {
  if (!main_dialog) return;
  if (meter_visible) {
    UINT percent = PercentWritten();
    char text[STATUS_TEXT_SIZE];
    FormatMemberStatus(text);
    const char* a = text;
    const char* b = painted_status;
    while (*a && *a == *b) a++, b++;
    if (*a != *b || percent != painted_position)
      SendMessageA(meter_window, METER_SETPOS, percent, 0);  // repaints at once
  }
}
