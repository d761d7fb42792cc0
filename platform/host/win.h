// Headless stand-in for exactly the Windows calls, types and constants that
// the core uses, written from their documented behaviour. Implemented in
// platform/host/*.cpp; the test and runner controls are in host.h.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// ---- Types -------------------------------------------------------------
typedef int BOOL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// LONG is fixed at 32 bits, as on Windows, even where the host's long is 64 bits.
typedef int32_t LONG;
typedef uint32_t UINT;
typedef int INT;
typedef char CHAR;
typedef uint16_t WCHAR;  // UTF-16 unit, as on Windows
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;
typedef unsigned char UCHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
// The _PTR types are pointer-sized, so the message parameters below can carry pointers, as
// windows.cpp does with reinterpret_cast for WM_COMMAND and WM_SETFONT.
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef ULONG_PTR SIZE_T;
typedef DWORD COLORREF;
typedef int HFILE;
typedef void* HANDLE;
typedef void* HGLOBAL;
typedef void* HLOCAL;
// Each handle kind is a pointer to its own struct type, so passing one kind where another is
// expected does not compile; HostWindow is the window record of the headless layer.
typedef struct HostWindow* HWND;
typedef struct HostModule* HINSTANCE;
typedef HINSTANCE HMODULE;
// Fonts and brushes share the HGDIOBJ type, so SelectObject and DeleteObject take either without a
// cast.
typedef struct HostGdiObject* HGDIOBJ;
typedef HGDIOBJ HFONT;
typedef HGDIOBJ HBRUSH;
typedef struct HostDc* HDC;
typedef struct HostCursor* HCURSOR;
typedef HCURSOR HICON;
typedef struct HostMenu* HMENU;
typedef struct HostKey* HKEY;
typedef LONG LSTATUS;
// FARPROC declares no parameters, so a GetProcAddress result must be cast to the entry's real
// signature before it is called.
typedef INT_PTR (*FARPROC)();
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);

#define WINAPI
#define CALLBACK
#define TRUE 1
#define FALSE 0
#define MAX_PATH 260
#define HFILE_ERROR (-1)
// An all-ones pointer value, distinct from null, so it cannot be confused with an empty handle.
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
// Puts a 16-bit resource number into a pointer-typed value; LoadCursorA reads the number back from
// the pointer, so IDC_ARROW arrives there as the pointer value 32512.
#define MAKEINTRESOURCEA(i) ((LPSTR)(uintptr_t)(WORD)(i))
// LOWORD and HIWORD split a 32-bit pair: for 0x00050007, LOWORD gives 7 and HIWORD gives 5.
#define LOWORD(l) ((WORD)((uintptr_t)(l) & 0xffff))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)((uintptr_t)(w) & 0xff))
// Each argument is first cut to 16 bits, then a goes in the low word and b in the high word, so
// MAKELONG(7, 5) is 0x00050007.
#define MAKELONG(a, b) ((LONG)(((WORD)(a)) | ((DWORD)((WORD)(b))) << 16))
// Red is the low byte, green the next and blue the third, so RGB(1, 2, 3) is 0x00030201.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))

// A 64-bit count held as two 32-bit halves, low half first.
struct FILETIME { DWORD dwLowDateTime; DWORD dwHighDateTime; };
typedef FILETIME* LPFILETIME;
// The ANSI and wide find records share one layout and differ only in the character type of the two
// name arrays.
struct WIN32_FIND_DATAA {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh, nFileSizeLow, dwReserved0, dwReserved1;
  CHAR cFileName[MAX_PATH];
  CHAR cAlternateFileName[14];
};
struct WIN32_FIND_DATAW {
  DWORD dwFileAttributes;
  FILETIME ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh, nFileSizeLow, dwReserved0, dwReserved1;
  WCHAR cFileName[MAX_PATH];
  WCHAR cAlternateFileName[14];
};
// Right and bottom lie outside the rectangle: windows.cpp takes width as right minus left and
// treats rectangles that only touch as not overlapping.
struct RECT { LONG left, top, right, bottom; };
typedef RECT* LPRECT;
struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };
typedef SIZE* LPSIZE;
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  // The headless queue stamps this with the host clock, not with real time.
  DWORD time;
  POINT pt;
};
typedef MSG* LPMSG;
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore, fIncUpdate;
  BYTE rgbReserved[32];
};
struct LOGFONTA {
  LONG lfHeight, lfWidth, lfEscapement, lfOrientation, lfWeight;
  BYTE lfItalic, lfUnderline, lfStrikeOut, lfCharSet, lfOutPrecision, lfClipPrecision, lfQuality,
      lfPitchAndFamily;
  CHAR lfFaceName[32];
};
// RegisterClassA reads the procedure, extra window bytes, style, cursor and class name from this
// record, and refuses one with no name, no procedure or a negative byte count.
struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  // The number of zeroed bytes each window of the class gets for GetWindowWord and SetWindowWord.
  int cbClsExtra, cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
// RegisterClassA numbers atoms from 0xC000 upward in registration order.
typedef WORD ATOM;
struct DLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEA;

// ---- Kernel: process, module, system -------------------------------------
LPSTR GetCommandLineA();
HMODULE GetModuleHandleA(LPCSTR name);
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
[[noreturn]] void ExitProcess(UINT code);
UINT GetACP();
DWORD GetVersion();
UINT SetErrorMode(UINT mode);
#define SEM_FAILCRITICALERRORS 0x0001
#define SEM_NOOPENFILEERRORBOX 0x8000
BOOL SetCurrentDirectoryA(LPCSTR path);
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
UINT GetWindowsDirectoryA(LPSTR buffer, UINT size);
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
HMODULE LoadLibraryA(LPCSTR name);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
BOOL FreeLibrary(HMODULE module);
BOOL SetDllDirectoryA(LPCSTR path);
BOOL SetDefaultDllDirectories(DWORD flags);
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
UINT WinExec(LPCSTR command, UINT show);
int lstrlenA(LPCSTR s);
LPSTR CharNextA(LPCSTR s);
BOOL IsDBCSLeadByte(BYTE b);
BOOL OemToCharBuffA(LPCSTR src, LPSTR dst, DWORD length);
// Code pages: CP_ACP is 1252 on the host, whatever HostSetCodePage says.
#define CP_ACP 0
#define CP_UTF8 65001
#define MB_ERR_INVALID_CHARS 0x8
#define WC_NO_BEST_FIT_CHARS 0x400
int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR source, int source_length,
                        LPWSTR target, int target_length);
int WideCharToMultiByte(UINT code_page, DWORD flags, LPCWSTR source, int source_length,
                        LPSTR target, int target_length, LPCSTR default_char, BOOL* used_default);
int wsprintfA(LPSTR buffer, LPCSTR format, ...);
int wvsprintfA(LPSTR buffer, LPCSTR format, va_list args);

// ---- Kernel: files by integer handle, folders, drives, times --------------
#define OF_READ 0x0000
#define OF_WRITE 0x0001
#define OF_READWRITE 0x0002
// Sharing flags combine with the access mode in the low bits: OF_READ | OF_SHARE_DENY_WRITE is
// 0x0020.
#define OF_SHARE_DENY_WRITE 0x0020
#define OF_SHARE_DENY_NONE 0x0040
#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define FILE_ATTRIBUTE_DIRECTORY 0x10
#define FILE_ATTRIBUTE_NORMAL 0x80
HFILE _lopen(LPCSTR path, int mode);
HFILE _lcreat(LPCSTR path, int attribute);
UINT _lread(HFILE file, LPVOID buffer, UINT count);
UINT _lwrite(HFILE file, LPCSTR buffer, UINT count);
LONG _llseek(HFILE file, LONG offset, int origin);
HFILE _lclose(HFILE file);
HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data);
BOOL FindClose(HANDLE search);
BOOL CreateDirectoryA(LPCSTR path, void* security);
BOOL CreateDirectoryW(LPCWSTR path, void* security);
HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data);
// All of its bits are set, the directory bit included, so compare a result with it before testing
// any attribute bit.
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu
DWORD GetFileAttributesA(LPCSTR path);
DWORD GetFileAttributesW(LPCWSTR path);
// Access rights sit in the top bits, so GENERIC_READ | GENERIC_WRITE is 0xC0000000.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 1
#define FILE_SHARE_WRITE 2
#define CREATE_ALWAYS 2
// Only CREATE_ALWAYS, for writing; the handle is the integer handle that the
// _l calls take, as on Windows.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD share, void* security, DWORD creation,
                   DWORD attributes, HANDLE template_file);
BOOL DeleteFileA(LPCSTR path);
UINT GetDriveTypeA(LPCSTR root);
#define DRIVE_UNKNOWN 0
#define DRIVE_NO_ROOT_DIR 1
#define DRIVE_REMOVABLE 2
#define DRIVE_FIXED 3
BOOL GetVolumeInformationA(LPCSTR root, LPSTR label, DWORD label_size, DWORD* serial,
                           DWORD* max_component, DWORD* flags, LPSTR fs_name, DWORD fs_size);
BOOL DosDateTimeToFileTime(WORD date, WORD time, LPFILETIME result);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);
// Takes the integer handle, as the core passes it (cast like the real API).
BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access,
                 const FILETIME* write);

// ---- Kernel: memory blocks ------------------------------------------------
#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR 0x0040
#define GHND 0x0042
#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
// LPTR likewise is LMEM_FIXED | LMEM_ZEROINIT.
#define LPTR 0x0040
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
LPVOID GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
HGLOBAL GlobalHandle(LPCVOID address);
HGLOBAL GlobalFree(HGLOBAL block);
HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL block);

// ---- Registry -----------------------------------------------------------
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)0x80000000u)
#define ERROR_SUCCESS 0
// size goes both ways: it gives the buffer size in bytes and comes back with the byte count of the
// value.
LSTATUS RegQueryValueA(HKEY key, LPCSTR subkey, LPSTR value, LONG* size);

// The user-interface and graphics parts of the stand-in are declared in
// win_user.h; they come with the headless window layer.
#include "platform/host/win_user.h"
