// Internal state of the headless window layer, shared by windows.cpp,
// dialogs.cpp and gdi.cpp.
#pragma once
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/host/host.h"

enum HostWindowKind { KIND_DIALOG, KIND_BUTTON, KIND_EDIT, KIND_STATIC, KIND_CUSTOM };

struct HostClass {
  std::string name;
  WNDPROC proc;
  int window_extra;
  UINT style;
  HCURSOR cursor;
};

struct HostWindow {
  HostWindow* parent;  // a child's parent, or a popup's owner
  bool child;
  bool destroyed;
  HostWindowKind kind;
  int id;
  std::string class_name;
  WNDPROC proc;         // KIND_CUSTOM
  DLGPROC dialog_proc;  // KIND_DIALOG
  std::string text;
  DWORD style;
  bool visible, enabled;
  int check;
  int limit;
  bool pressed;      // a button that saw its button-down
  RECT rect;         // window rectangle: in the parent's client area, or on the screen
  std::vector<HostWindow*> children;
  std::vector<uint8_t> extra;
  HFONT font;
  bool invalid, erase;
  RECT invalid_rect;
  int paints;
  std::vector<std::string> painted_texts;  // the window's text at each paint
  // Dialogs
  bool ended;
  INT_PTR result;
  int default_id;
  HostWindow* focus;
  bool gave_up;
};

struct HostTimer {
  HostWindow* window;
  UINT_PTR id;
  UINT elapse;
  DWORD due;
  TIMERPROC proc;
};

struct HostWindowState {
  std::vector<HostWindow*> windows;  // creation order: parents before children
  std::vector<HostClass> classes;
  std::deque<MSG> queue;
  std::vector<HostTimer> timers;
  std::vector<HostWindow*> modal;  // running dialogs, innermost last
  DWORD clock = 0;
  UINT_PTR next_timer_id = 1;
  int screen_width = 1024, screen_height = 768;
  bool fail_set_timer = false;
  bool fail_dialogs = false;
  bool fail_text_measure = false;
  bool record_paints = true;
  unsigned peeks = 0;
  bool status_counted = false;  // the next PeekMessageA belongs to that check
  int invalid_count = 0;
  HostWindow* active = nullptr;
  HCURSOR cursor = nullptr;
  std::function<void(HWND)> dialog_ready;
  std::function<void(unsigned)> on_peek;
  std::deque<std::function<void()>> idle_actions;
  std::function<bool(HWND)> idle_user;
  std::vector<HostTextOut> text_outs;
};

extern HostWindowState& ui;

bool Alive(HWND window);
// The window procedure of any window: the dialog procedure with the default
// dialog processing behind it, a registered class's procedure, or a built-in control's.
LRESULT CallWindow(HWND window, UINT msg, WPARAM wparam, LPARAM lparam);
// Pixel insets of the non-client area (frame and caption).
RECT ClientInsets(HWND window);
// A window with its own and every ancestor's visibility set.
bool ShownOnScreen(HWND window);
void MarkValid(HWND window);
HostWindow* NewWindow(HWND parent, bool child, HostWindowKind kind, const std::string& class_name);
// A window of a built-in or registered class (case-insensitive name), created
// hidden; a registered class's procedure gets WM_CREATE. Null when the class is
// unknown or WM_CREATE returned -1.
HostWindow* CreateWindowOfClass(HWND parent, bool child, const char* class_name, const char* text,
                                DWORD style, RECT rect, int id);
LRESULT DefDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);
void DestroyTree(HWND window);
const HostClass* FindClass(const char* name);
// A font object for a dialog's template font, outside the call log.
HFONT MakeTemplateFont(const char* face, int points);
void ReleaseGdiState();
