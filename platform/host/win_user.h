// Headless windows, dialogs, message boxes and drawing of the host stand-in.
#pragma once

// ---- Message boxes --------------------------------------------------------
#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_ABORTRETRYIGNORE 0x0002
#define MB_YESNOCANCEL 0x0003
#define MB_YESNO 0x0004
#define MB_RETRYCANCEL 0x0005
#define MB_ICONERROR 0x0010
#define MB_ICONHAND 0x0010
#define MB_ICONQUESTION 0x0020
#define MB_ICONEXCLAMATION 0x0030
#define MB_ICONINFORMATION 0x0040
#define MB_DEFBUTTON1 0x0000
#define MB_DEFBUTTON2 0x0100
#define MB_DEFBUTTON3 0x0200
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_TASKMODAL 0x2000
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR title, UINT type);

// ---- Messages ---------------------------------------------------------------
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_VKEYTOITEM 0x002E
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONDBLCLK 0x00A3
// TranslateMessage turns a WM_KEYDOWN for a key it knows into a WM_CHAR.
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
// GetQueueStatus counts WM_LBUTTONDOWN through WM_MOUSELAST as button input, and WM_KEYFIRST
// through WM_KEYLAST as key input, a range that takes in WM_CHAR and the system key messages.
#define WM_MOUSELAST 0x020E
#define WM_KEYFIRST 0x0100
#define WM_KEYLAST 0x0109
#define WM_NCMBUTTONDBLCLK 0x00A9
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_MBUTTONDOWN 0x0207
// The dialog messages below count up from WM_USER, so DM_SETDEFID is 0x0401.
#define WM_USER 0x0400
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
// DM_GETDEFID returns this in the high word, with the default button's id in the low word, when
// the dialog has a default button.
#define DC_HASDEFID 0x534B
// The notification code goes in the high word of a WM_COMMAND wParam; since it is 0, a click's
// wParam equals the button id.
#define BN_CLICKED 0
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_SETSTYLE 0x00F4
// The built-in button answers by sending itself a button-down and then a button-up, so a disabled
// button ignores it.
#define BM_CLICK 0x00F5
#define BST_UNCHECKED 0
#define BST_CHECKED 1
// In the built-in edit a wParam of 0 lifts the limit to 0x7FFFFFFE; a new edit starts at 32767.
#define EM_LIMITTEXT 0x00C5
#define DLGC_STATIC 0x0100
// DefWindowProcA masks wParam with 0xFFF0 before comparing, so the low four bits may carry
// anything.
#define SC_CLOSE 0xF060
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001
#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_HOTKEY 0x0080
// All eight QS_ bits above; GetQueueStatus returns the selected bits in both the low and the high
// word.
#define QS_ALLINPUT 0x00FF

// ---- Styles -----------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPCHILDREN 0x02000000L
// WS_CAPTION includes the WS_BORDER bit, so windows.cpp requires both caption bits and tests for a
// caption before a plain border.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_SYSMENU 0x00080000L
// Window styles fill the high word and control types the low word, which BM_SETSTYLE replaces
// while keeping the rest.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_3DLOOK 0x0004L
// Button types are values of the low nibble, not bits: the headless button masks its style with
// 0xF and compares, so BS_AUTOCHECKBOX is 3, not 1 | 2.
#define BS_PUSHBUTTON 0x0L
#define BS_DEFPUSHBUTTON 0x1L
#define BS_AUTOCHECKBOX 0x3L
#define ES_PASSWORD 0x0020L
#define ES_AUTOHSCROLL 0x0080L
#define SS_CENTER 0x1L
#define SS_NOPREFIX 0x80L
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002

// ---- Windows and dialogs ----------------------------------------------------
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5
// SWP_NOSIZE keeps the current width and height and SWP_NOMOVE the current position, whatever
// values the call passes.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
// Null; the headless SetWindowPos ignores the insert-after window, so z-order requests have no
// effect.
#define HWND_TOP ((HWND)0)
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define GWL_STYLE (-16)
// LoadCursorA recognises these two numbers and returns one shared object for every other name.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_WAIT MAKEINTRESOURCEA(32514)

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner,
                                DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
// Calls the window procedure at once and returns its result; a destroyed or unknown window gets
// nothing and yields 0.
LRESULT SendMessageA(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
// A null window posts a message that only a PeekMessageA with a null filter window receives.
BOOL PostMessageA(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
// first and last both 0 accept every message, otherwise the range includes both ends; posted
// messages come before paint requests, and paint requests before timers.
BOOL PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove);
DWORD GetQueueStatus(UINT flags);
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
LRESULT DefWindowProcA(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int size);
BOOL DestroyWindow(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowVisible(HWND window);
BOOL IsWindowEnabled(HWND window);
HWND GetParent(HWND window);
HWND GetLastActivePopup(HWND window);
BOOL SetForegroundWindow(HWND window);
HWND SetActiveWindow(HWND window);
BOOL GetWindowRect(HWND window, LPRECT rect);
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL SetWindowPos(HWND window, HWND after, int x, int y, int cx, int cy, UINT flags);
int GetSystemMetrics(int index);
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL UpdateWindow(HWND window);
// Intervals under 10 ms are raised to 10; a timer without a window gets a fresh id on each call
// and the id argument is ignored.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
DWORD GetTickCount();
BOOL KillTimer(HWND window, UINT_PTR id);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HCURSOR SetCursor(HCURSOR cursor);
ATOM RegisterClassA(const WNDCLASSA* wc);
// index is a byte offset into the window's extra bytes, read as a little-endian word; an offset
// without two bytes behind it yields 0.
WORD GetWindowWord(HWND window, int index);
WORD SetWindowWord(HWND window, int index, WORD value);
short GetKeyState(int key);
#define VK_BACK 0x08
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20

// ---- Graphics -------------------------------------------------------------
#define LOGPIXELSX 88
#define LOGPIXELSY 90
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNTEXT 18
#define TA_TOP 0
#define TA_CENTER 6
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
#define CLIP_STROKE_PRECIS 2
#define CLIP_LH_ANGLES 0x10
#define PROOF_QUALITY 2
#define VARIABLE_PITCH 2
#define SHIFTJIS_CHARSET 128
HFONT CreateFontIndirectA(const LOGFONTA* font);
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* mode);
BOOL DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);
DWORD GetSysColor(int index);
COLORREF SetBkColor(HDC dc, COLORREF color);
COLORREF GetBkColor(HDC dc);
COLORREF SetTextColor(HDC dc, COLORREF color);
UINT SetTextAlign(HDC dc, UINT align);
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const INT* dx);
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
HDC BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

// ---- Shell: the folder browser and its allocator --------------------------
// Reached only through GetProcAddress on the shell library.
typedef LONG HRESULT;
typedef unsigned long ULONG;
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#define FAILED(hr) ((HRESULT)(hr) < 0)
struct ITEMIDLIST;
typedef ITEMIDLIST* LPITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef int (*BFFCALLBACK)(HWND, UINT, LPARAM, LPARAM);
typedef struct {
  HWND hwndOwner;
  LPCITEMIDLIST pidlRoot;
  LPSTR pszDisplayName;
  LPCSTR lpszTitle;
  UINT ulFlags;
  BFFCALLBACK lpfn;
  LPARAM lParam;
  int iImage;
} BROWSEINFOA, *LPBROWSEINFOA;
#define BIF_RETURNONLYFSDIRS 0x0001
#define BIF_RETURNFSANCESTORS 0x0008
// The interface in its system order: callers reach Free and Release through
// the same slots as on Windows.
struct IMalloc {
  virtual HRESULT QueryInterface(const void* iid, void** object) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual void* Alloc(SIZE_T size) = 0;
  virtual void* Realloc(void* block, SIZE_T size) = 0;
  // With the three IUnknown slots first, Free is entry 5 of the table counting from 0, and Release
  // entry 2.
  virtual void Free(void* block) = 0;
  virtual SIZE_T GetSize(void* block) = 0;
  virtual int DidAlloc(void* block) = 0;
  virtual void HeapMinimize() = 0;
};
