// Placeholders for the headless window layer until it lands; each goes when
// the real call arrives.
#include "platform/host/machine.h"

INT_PTR DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA, HWND, DLGPROC, LPARAM) { return -1; }
UINT GetDlgItemTextA(HWND, int, LPSTR buffer, int size) {
  if (size > 0) buffer[0] = 0;
  return 0;
}
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  return reinterpret_cast<HCURSOR>(const_cast<char*>(name));
}
HFONT CreateFontIndirectA(const LOGFONTA* font) {
  HostLogCall(std::string("CreateFontIndirectA ") + font->lfFaceName);
  return reinterpret_cast<HFONT>(1);
}
