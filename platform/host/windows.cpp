// Headless windows of the host stand-in: window records, the built-in
// controls, the message queue, timers, painting order, cursors and classes.
//
// A jump to an abort point may leave a window procedure and everything that
// called it (the modal loop, SendMessageA, DispatchMessageA). The frames here
// that call into a procedure therefore hold nothing that needs a destructor.
#include <string.h>
#include <strings.h>

#include "platform/host/machine.h"
#include "platform/host/window_state.h"

// Never destroyed, so that the windows stay its own until the process ends.
HostWindowState& ui = *new HostWindowState();

// A cursor record carries only the name that HostCursorName reports.
struct HostCursor {
  const char* name;
};
// LoadCursorA hands out the addresses of these three objects, so every request for the same cursor
// yields the same handle.
static HostCursor arrow_cursor_object{"arrow"};
static HostCursor wait_cursor_object{"wait"};
static HostCursor other_cursor_object{"other"};

// Deletes every window record, releases the drawing state and puts fresh defaults in place: the
// clock returns to 0, timer ids restart at 1 and registered classes are forgotten. Handles kept
// from before refer to freed records afterwards.
void HostResetWindows() {
  for (HostWindow* w : ui.windows) delete w;
  ReleaseGdiState();
  // Has to follow the loop, since the assignment drops the only list of the records to delete.
  ui = HostWindowState();
}

// Destroyed records stay in ui.windows until a reset, so this linear search tells a destroyed
// window (false) from a live one without reading freed memory.
bool Alive(HWND window) {
  if (!window) return false;
  for (HostWindow* w : ui.windows)
    if (w == window) return !w->destroyed;
  return false;
}

// Unlike Alive, this accepts destroyed windows, so the inspection calls can still read a destroyed
// window's text and paint records.
static bool Known(HWND window) {
  if (!window) return false;
  for (HostWindow* w : ui.windows)
    if (w == window) return true;
  return false;
}

// Matched without regard to case, so "BUTTON" and "Button" both give KIND_BUTTON.
static bool IsBuiltInClass(const char* name, HostWindowKind* kind) {
  static const struct {
    const char* name;
    HostWindowKind kind;
  } built_in[] = {{"button", KIND_BUTTON}, {"edit", KIND_EDIT}, {"static", KIND_STATIC}};
  for (const auto& b : built_in)
    if (strcasecmp(name, b.name) == 0) {
      *kind = b.kind;
      return true;
    }
  return false;
}

// Case-insensitive; the result points into ui.classes, so it stays valid only until the next
// RegisterClassA grows that vector.
const HostClass* FindClass(const char* name) {
  for (const HostClass& c : ui.classes)
    if (strcasecmp(c.name.c_str(), name) == 0) return &c;
  return nullptr;
}

HostWindow* NewWindow(HWND parent, bool child, HostWindowKind kind, const std::string& class_name) {
  // Value-initialised, so every flag, count and pointer starts at zero: a new window is hidden,
  // unchecked and not marked for painting.
  HostWindow* w = new HostWindow();
  w->parent = parent;
  w->child = child;
  w->kind = kind;
  w->class_name = class_name;
  w->enabled = true;
  w->limit = 32767;
  ui.windows.push_back(w);
  // Only a child joins its parent's list; an owned popup keeps its owner in parent but is reached
  // neither by the owner's painting nor by its destruction.
  if (parent && child) parent->children.push_back(w);
  return w;
}

// Keeps ui.invalid_count equal to the number of windows with invalid set; the early return stops a
// second call from counting down twice.
void MarkValid(HWND w) {
  if (!w->invalid) return;
  w->invalid = false;
  w->erase = false;
  ui.invalid_count--;
}

// Children first, then the window itself: each leaves the paint count, loses its timers and stops
// being the active window, while its record stays in ui.windows.
static void MarkTreeDestroyed(HostWindow* w) {
  for (HostWindow* c : w->children) MarkTreeDestroyed(c);
  MarkValid(w);
  w->destroyed = true;
  // The index moves on only when nothing was erased, since an erase shifts the next timer into
  // slot i.
  for (size_t i = 0; i < ui.timers.size();)
    if (ui.timers[i].window == w)
      ui.timers.erase(ui.timers.begin() + (long)i);
    else
      i++;
  if (ui.active == w) ui.active = nullptr;
}

void DestroyTree(HWND window) { MarkTreeDestroyed(window); }

// Walks up through child links only, so a popup ends the walk and a hidden owner does not hide it;
// a visible button in a hidden dialog gives false.
bool ShownOnScreen(HWND window) {
  for (HostWindow* p = window; p; p = p->child ? p->parent : nullptr)
    if (p->destroyed || !p->visible) return false;
  return true;
}

// A caption gives an 18-pixel caption and a 3-pixel frame, so a captioned window's client area
// starts 3 pixels in from the left and 21 from the top. WS_CAPTION holds the WS_BORDER bit, which
// is why the caption test comes first.
RECT ClientInsets(HWND w) {
  int frame = 0, caption = 0;
  if ((w->style & WS_CAPTION) == WS_CAPTION) {
    caption = 18;
    frame = 3;
  } else if (w->kind == KIND_DIALOG && (w->style & DS_MODALFRAME)) {
    frame = 3;
  } else if (w->style & WS_BORDER) {
    frame = 1;
  }
  return RECT{frame, frame + caption, frame, frame};
}

static POINT ClientOrigin(HostWindow* w);
// A child's rectangle is relative to its parent's client area, so its screen origin is the
// parent's client origin plus its own offset: a captioned dialog at (100, 50) has its client
// origin at (103, 71), and a child at (10, 10) lands at (113, 81).
static POINT WindowOrigin(HostWindow* w) {
  if (!w->child || !w->parent) return POINT{w->rect.left, w->rect.top};
  POINT p = ClientOrigin(w->parent);
  return POINT{p.x + w->rect.left, p.y + w->rect.top};
}
static POINT ClientOrigin(HostWindow* w) {
  POINT p = WindowOrigin(w);
  RECT in = ClientInsets(w);
  return POINT{p.x + in.left, p.y + in.top};
}

// Window size less the insets, never negative: a 200 by 100 captioned window has a 194 by 76
// client area.
static RECT ClientArea(HostWindow* w) {
  RECT in = ClientInsets(w);
  LONG width = w->rect.right - w->rect.left - in.left - in.right;
  LONG height = w->rect.bottom - w->rect.top - in.top - in.bottom;
  return RECT{0, 0, width > 0 ? width : 0, height > 0 ? height : 0};
}

// Edges are exclusive: rectangles that only share an edge, as when a.right equals b.left, do not
// intersect.
static bool Intersects(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Invalidating a window takes its visible children along unless it clips them.
static void Invalidate(HostWindow* w, const RECT* rect, bool erase) {
  // A window not shown at the time is not marked; one hidden after being marked keeps its mark
  // until PeekMessageA clears it.
  if (!ShownOnScreen(w)) return;
  RECT area = rect ? *rect : ClientArea(w);
  // The first mark stores the area and counts the window once; later marks grow the stored area to
  // the bounding box, so {0,0,10,10} then {20,5,30,15} leaves {0,0,30,15}.
  if (!w->invalid) {
    w->invalid = true;
    w->invalid_rect = area;
    ui.invalid_count++;
  } else {
    RECT& r = w->invalid_rect;
    if (area.left < r.left) r.left = area.left;
    if (area.top < r.top) r.top = area.top;
    if (area.right > r.right) r.right = area.right;
    if (area.bottom > r.bottom) r.bottom = area.bottom;
  }
  // A request without erase never clears an erase already pending.
  if (erase) w->erase = true;
  if (w->style & WS_CLIPCHILDREN) return;
  // Child rectangles are in the parent's client coordinates, the same space as rect, and each
  // child that is hit is marked over its whole client area.
  for (HostWindow* c : w->children)
    if (!c->destroyed && c->visible && (!rect || Intersects(c->rect, *rect)))
      Invalidate(c, nullptr, erase);
}

static void PaintTree(HostWindow* w) {
  // Paints a window before its children and skips any branch that is destroyed or not on screen.
  if (!Alive(w) || !ShownOnScreen(w)) return;
  if (w->invalid) {
    CallWindow(w, WM_PAINT, 0, 0);
    // The paint handler may have destroyed the window, whose record must then be neither validated
    // nor descended.
    if (!Alive(w)) return;
    // Validated after the call even when the handler never called BeginPaint.
    MarkValid(w);
  }
  // An index loop that rereads the size, so a child list changed by a paint handler is not walked
  // with a stale iterator.
  for (size_t i = 0; i < w->children.size(); i++) PaintTree(w->children[i]);
}

// ---- Window procedures --------------------------------------------------------
LRESULT DefDialogProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

LRESULT CallWindow(HWND w, UINT msg, WPARAM wparam, LPARAM lparam);

static bool IsAutoCheckBox(HostWindow* w) {
  DWORD type = w->style & 0xF;
  return type == BS_AUTOCHECKBOX || type == 6 /* BS_AUTO3STATE */;
}

// Messages that do not fit the control's kind, such as BM_GETCHECK on an edit, answer 0, and
// anything not handled here falls to DefWindowProcA.
static LRESULT ControlProc(HostWindow* w, UINT msg, WPARAM wparam, LPARAM lparam) {
  bool button = w->kind == KIND_BUTTON, edit = w->kind == KIND_EDIT;
  switch (msg) {
    case WM_GETDLGCODE:
      return edit ? 0x89 : button ? 0x2000 : DLGC_STATIC;
    case BM_GETCHECK:
      return button ? w->check : 0;
    case BM_SETCHECK:
      // Repaints only when the state really changes.
      if (button && w->check != (int)wparam) {
        w->check = (int)wparam;
        Invalidate(w, nullptr, true);
      }
      return 0;
    case BM_SETSTYLE:
      if (button) {
        // Keeps the window-style high word and replaces the button type in the low word: a style
        // of 0x50010000 set to BS_DEFPUSHBUTTON becomes 0x50010001. A nonzero lparam repaints at
        // once rather than through the queue.
        w->style = (w->style & 0xFFFF0000u) | (DWORD)(wparam & 0xFFFF);
        if (lparam) {
          Invalidate(w, nullptr, true);
          PaintTree(w);
        }
      }
      return 0;
    case BM_CLICK:
      if (button) {
        // Sent through the message path, so a disabled button, which never becomes pressed,
        // ignores the click.
        SendMessageA(w, WM_LBUTTONDOWN, 0, 0);
        SendMessageA(w, WM_LBUTTONUP, 0, 0);
      }
      return 0;
    case EM_LIMITTEXT:
      if (edit) w->limit = wparam ? (int)wparam : 0x7FFFFFFE;
      return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wparam);
      if (lparam) Invalidate(w, nullptr, true);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(w->font);
    case WM_LBUTTONDOWN:
      if (button && w->enabled) w->pressed = true;
      return 0;
    case WM_LBUTTONUP:
      // Acts only on a release that follows this button's own press. The check flips before the
      // parent hears of it, so the parent's WM_COMMAND handler reads the new state: a check of 1
      // becomes BST_UNCHECKED.
      if (button && w->pressed) {
        w->pressed = false;
        if (IsAutoCheckBox(w)) SendMessageA(w, BM_SETCHECK, w->check ? BST_UNCHECKED : BST_CHECKED, 0);
        // The notification carries MAKELONG(id, BN_CLICKED), which equals the id, with the button
        // itself as lParam.
        if (Alive(w->parent))
          SendMessageA(w->parent, WM_COMMAND, MAKELONG(w->id, BN_CLICKED), reinterpret_cast<LPARAM>(w));
      }
      return 0;
    case WM_CHAR:
      if (edit && w->enabled) {
        // Backspace drops the last byte; other values below 0x20 are ignored, and typing stops
        // once the text holds limit bytes. The control repaints even when nothing changed.
        if (wparam == VK_BACK) {
          if (!w->text.empty()) w->text.pop_back();
        } else if (wparam >= 0x20 && (int)w->text.size() < w->limit) {
          w->text += (char)wparam;
        }
        Invalidate(w, nullptr, true);
      }
      return 0;
  }
  return DefWindowProcA(w, msg, wparam, lparam);
}

LRESULT CallWindow(HWND w, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!Alive(w)) return 0;
  switch (w->kind) {
    case KIND_DIALOG: {
      // A nonzero return from the dialog procedure means handled and is passed back as the result;
      // otherwise the default dialog processing runs, unless the procedure destroyed the dialog.
      INT_PTR handled = w->dialog_proc ? w->dialog_proc(w, msg, wparam, lparam) : FALSE;
      if (handled || !Alive(w)) return handled;
      return DefDialogProc(w, msg, wparam, lparam);
    }
    case KIND_CUSTOM:
      return w->proc(w, msg, wparam, lparam);
    default:
      return ControlProc(w, msg, wparam, lparam);
  }
}

LRESULT DefWindowProcA(HWND w, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (!Alive(w)) return 0;
  switch (msg) {
    case WM_SETTEXT:
      // A null lParam clears the text.
      w->text = lparam ? reinterpret_cast<const char*>(lparam) : "";
      Invalidate(w, nullptr, true);
      return TRUE;
    case WM_GETTEXT: {
      if (wparam == 0 || !lparam) return 0;
      // wParam is the buffer size counting the terminator: text "Hello" with wParam 4 copies "Hel"
      // and returns 3.
      size_t n = w->text.size() < wparam - 1 ? w->text.size() : wparam - 1;
      char* buffer = reinterpret_cast<char*>(lparam);
      memcpy(buffer, w->text.data(), n);
      buffer[n] = 0;
      return (LRESULT)n;
    }
    case WM_GETTEXTLENGTH:
      return (LRESULT)w->text.size();
    case WM_PAINT: {
      // The default paint only pairs BeginPaint with EndPaint.
      PAINTSTRUCT paint;
      BeginPaint(w, &paint);
      EndPaint(w, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Reports the background as erased.
      return 1;
    case WM_CLOSE:
      // WM_CLOSE destroys the window by default; a procedure that handles WM_CLOSE itself keeps
      // it.
      DestroyWindow(w);
      return 0;
    case WM_SYSCOMMAND:
      if ((wparam & 0xFFF0) == SC_CLOSE) SendMessageA(w, WM_CLOSE, 0, 0);
      return 0;
    case WM_SETCURSOR:
      // Built-in controls leave the cursor unchanged; a registered class with a cursor sets it.
      if (w->kind == KIND_CUSTOM) {
        const HostClass* c = FindClass(w->class_name.c_str());
        if (c && c->cursor) SetCursor(c->cursor);
      }
      return FALSE;
  }
  return 0;
}

LRESULT SendMessageA(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  return Alive(window) ? CallWindow(window, msg, wparam, lparam) : 0;
}

// ---- Creation and the state of windows ------------------------------------------
HostWindow* CreateWindowOfClass(HWND parent, bool child, const char* class_name,
                                const char* text, DWORD style, RECT rect, int id) {
  // A name that is neither built in nor registered creates nothing.
  HostWindowKind kind = KIND_CUSTOM;
  const HostClass* cls = nullptr;
  if (!IsBuiltInClass(class_name, &kind)) {
    cls = FindClass(class_name);
    if (!cls) return nullptr;
  }
  HostWindow* w = NewWindow(parent, child, kind, cls ? cls->name : class_name);
  // Built-in names are stored in lower case, so "BUTTON" is reported as "button"; a registered
  // class keeps the spelling it was registered with.
  for (char& c : w->class_name)
    if (kind != KIND_CUSTOM) c = (char)tolower((unsigned char)c);
  w->id = id;
  w->text = text ? text : "";
  w->style = style;
  w->enabled = !(style & WS_DISABLED);
  w->rect = rect;
  if (cls) {
    w->proc = cls->proc;
    // window_extra zeroed bytes back GetWindowWord and SetWindowWord.
    w->extra.assign((size_t)cls->window_extra, 0);
    // WM_CREATE runs while the window is still hidden; a result of -1 marks the tree destroyed and
    // unlinks it from its parent, while its record stays in ui.windows.
    if (CallWindow(w, WM_CREATE, 0, 0) == -1) {
      DestroyTree(w);
      if (parent) {
        auto& siblings = parent->children;
        for (size_t i = 0; i < siblings.size(); i++)
          if (siblings[i] == w) siblings.erase(siblings.begin() + (long)i);
      }
      return nullptr;
    }
  }
  return w;
}

HWND HostCreateWindow(const char* class_name, const char* text, DWORD style, int x, int y,
                      int width, int height, HWND parent, int id) {
  // A dead parent refuses creation, and any parent makes the new window a child.
  if (!class_name || (parent && !Alive(parent))) return nullptr;
  HostWindow* w = CreateWindowOfClass(parent, parent != nullptr, class_name, text, style,
                                      RECT{x, y, x + width, y + height}, id);
  if (!w) return nullptr;
  // Shown only after WM_CREATE succeeded, and through ShowWindow so that it is marked for
  // painting.
  if (style & WS_VISIBLE) ShowWindow(w, SW_SHOW);
  return w;
}

BOOL DestroyWindow(HWND w) {
  if (!Alive(w)) return FALSE;
  // Only the window itself gets WM_DESTROY, while it is still alive; its descendants are marked
  // destroyed without a message.
  SendMessageA(w, WM_DESTROY, 0, 0);
  // The WM_DESTROY handler may already have destroyed it.
  if (!Alive(w)) return TRUE;
  // A popup's parent is its owner, which neither lists it nor repaints where it was.
  HostWindow* parent = w->child ? w->parent : nullptr;
  DestroyTree(w);
  if (parent) {
    auto& siblings = parent->children;
    for (size_t i = 0; i < siblings.size(); i++)
      if (siblings[i] == w) siblings.erase(siblings.begin() + (long)i);
    // Clears a dialog's focus pointer so it does not refer to the dead control.
    if (parent->focus == w) parent->focus = nullptr;
    // The parent repaints the area the child covered, in the parent's client coordinates.
    if (w->visible) Invalidate(parent, &w->rect, true);
  }
  return TRUE;
}

BOOL ShowWindow(HWND w, int command) {
  if (!Alive(w)) return FALSE;
  // Returns the previous visibility of the window itself, not of its ancestors.
  bool before = w->visible, show = command != SW_HIDE;
  if (show == before) return before;
  if (show) {
    w->visible = true;
    Invalidate(w, nullptr, true);
  } else {
    w->visible = false;
    // Hiding a child repaints its parent where it stood; hiding a popup marks nothing.
    if (w->child && w->parent) Invalidate(w->parent, &w->rect, true);
  }
  return before;
}

BOOL EnableWindow(HWND w, BOOL enable) {
  if (!Alive(w)) return FALSE;
  // Returns TRUE when the window was disabled before the call.
  bool was_disabled = !w->enabled;
  if (w->enabled != (enable != 0)) {
    w->enabled = enable != 0;
    Invalidate(w, nullptr, true);
  }
  return was_disabled;
}

// Visible means shown on screen: a visible control in a hidden dialog reports FALSE.
BOOL IsWindowVisible(HWND w) { return Alive(w) && ShownOnScreen(w); }
BOOL IsWindowEnabled(HWND w) { return Alive(w) && w->enabled; }
HWND GetParent(HWND w) { return Alive(w) ? w->parent : nullptr; }

HWND GetLastActivePopup(HWND w) {
  if (!Alive(w)) return nullptr;
  // Searches the running modal dialogs from the innermost out for a visible popup owned directly
  // by w; with none, w itself is the answer.
  for (size_t i = ui.modal.size(); i-- > 0;) {
    HostWindow* d = ui.modal[i];
    if (Alive(d) && d->parent == w && d->visible && !d->child) return d;
  }
  return w;
}

BOOL SetForegroundWindow(HWND w) {
  if (!Alive(w)) return FALSE;
  ui.active = w;
  return TRUE;
}

HWND SetActiveWindow(HWND w) {
  HWND before = ui.active;
  // The previous active window comes back even when w is dead and nothing changes.
  if (Alive(w)) ui.active = w;
  return before;
}

BOOL SetWindowTextA(HWND w, LPCSTR text) {
  return Alive(w) && SendMessageA(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text));
}

int GetWindowTextA(HWND w, LPSTR buffer, int size) {
  // The buffer is emptied first, so a dead window still leaves a terminated string.
  if (size > 0) buffer[0] = 0;
  if (!Alive(w) || size <= 0) return 0;
  return (int)SendMessageA(w, WM_GETTEXT, (WPARAM)size, reinterpret_cast<LPARAM>(buffer));
}

BOOL GetWindowRect(HWND w, LPRECT rect) {
  if (!Alive(w) || !rect) return FALSE;
  // In screen coordinates, so a child's position is found through its ancestors' client origins.
  POINT p = WindowOrigin(w);
  *rect = RECT{p.x, p.y, p.x + w->rect.right - w->rect.left, p.y + w->rect.bottom - w->rect.top};
  return TRUE;
}

BOOL GetClientRect(HWND w, LPRECT rect) {
  if (!Alive(w) || !rect) return FALSE;
  *rect = ClientArea(w);
  return TRUE;
}

// The insert-after argument is ignored. The right and bottom edges are recomputed after any move,
// so width and height carry over; only a size change repaints, and a bare move leaves the paint
// state alone.
BOOL SetWindowPos(HWND w, HWND, int x, int y, int cx, int cy, UINT flags) {
  if (!Alive(w)) return FALSE;
  RECT& r = w->rect;
  LONG width = r.right - r.left, height = r.bottom - r.top;
  if (!(flags & SWP_NOSIZE)) {
    width = cx;
    height = cy;
  }
  if (!(flags & SWP_NOMOVE)) {
    r.left = x;
    r.top = y;
  }
  r.right = r.left + width;
  r.bottom = r.top + height;
  if (flags & SWP_SHOWWINDOW) ShowWindow(w, SW_SHOW);
  if (flags & SWP_HIDEWINDOW) ShowWindow(w, SW_HIDE);
  if (!(flags & SWP_NOSIZE)) Invalidate(w, nullptr, true);
  return TRUE;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return ui.screen_width;
  if (index == SM_CYSCREEN) return ui.screen_height;
  return 0;
}

BOOL InvalidateRect(HWND w, const RECT* rect, BOOL erase) {
  if (!w) return TRUE;  // the whole screen: nothing of ours to repaint
  if (!Alive(w)) return FALSE;
  Invalidate(w, rect, erase != 0);
  return TRUE;
}

BOOL UpdateWindow(HWND w) {
  if (!Alive(w)) return FALSE;
  // Paints at once, without going through the queue.
  PaintTree(w);
  return TRUE;
}

// ---- Queue ------------------------------------------------------------------
static bool InRange(UINT msg, UINT first, UINT last) {
  return (first == 0 && last == 0) || (msg >= first && msg <= last);
}

// A null filter matches everything; otherwise the target or one of its ancestors through child
// links must be the filter, so a dialog filter takes its controls' messages but not those of its
// popups.
static bool Matches(HostWindow* target, HWND filter) {
  if (!filter) return true;
  for (HostWindow* p = target; p; p = p->child ? p->parent : nullptr)
    if (p == filter) return true;
  return false;
}

BOOL PostMessageA(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  // A null window is allowed and makes a message for the thread; each message is stamped with the
  // host clock.
  if (window && !Alive(window)) return FALSE;
  ui.queue.push_back(MSG{window, msg, wparam, lparam, ui.clock, POINT{0, 0}});
  return TRUE;
}

// Anything that is neither key nor mouse input counts as a posted message.
static DWORD QueueBit(UINT msg) {
  if (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) return QS_KEY;
  if (msg == WM_MOUSEMOVE || msg == WM_NCMOUSEMOVE) return QS_MOUSEMOVE;
  if ((msg >= WM_LBUTTONDOWN && msg <= WM_MOUSELAST) || (msg >= WM_NCLBUTTONDOWN && msg <= WM_NCMBUTTONDBLCLK))
    return QS_MOUSEBUTTON;
  return QS_POSTMESSAGE;
}

// What the queue holds, in both words: the stand-in keeps no record of what
// an earlier call saw, so "new since the last look" is all of it.
DWORD GetQueueStatus(UINT flags) {
  // Every status check counts as a peek, and the test hook sees the new count.
  ui.peeks++;
  if (ui.on_peek) ui.on_peek(ui.peeks);
  DWORD held = 0;
  for (const MSG& m : ui.queue)
    if (!m.hwnd || Alive(m.hwnd)) held |= QueueBit(m.message);
  for (HostWindow* w : ui.windows)
    if (w->invalid && !w->destroyed && ShownOnScreen(w)) held |= QS_PAINT;
  // The signed difference keeps a due timer due across a clock wrap: with clock 5 and due
  // 0xFFFFFFFE the difference is 7.
  for (const HostTimer& t : ui.timers)
    if ((int32_t)(ui.clock - t.due) >= 0) held |= QS_TIMER;
  held &= flags;
  // A nonzero answer marks this check as the one before a PeekMessageA, so that call is not
  // counted again.
  ui.status_counted = held != 0;
  // A due timer alone under QS_ALLINPUT gives 0x00100010.
  return held << 16 | held;
}

BOOL PeekMessageA(LPMSG out, HWND filter, UINT first, UINT last, UINT remove) {
  if (ui.status_counted) {
    ui.status_counted = false;
  } else {
    ui.peeks++;
    if (ui.on_peek) ui.on_peek(ui.peeks);
  }
  // Posted messages come first, oldest first; messages for windows destroyed since posting are
  // dropped as the scan reaches them.
  for (size_t i = 0; i < ui.queue.size();) {
    const MSG& m = ui.queue[i];
    if (m.hwnd && !Alive(m.hwnd)) {
      ui.queue.erase(ui.queue.begin() + (long)i);
      continue;
    }
    // A null-window message matches only a null filter.
    if ((m.hwnd ? Matches(m.hwnd, filter) : !filter) && InRange(m.message, first, last)) {
      *out = m;
      if (remove & PM_REMOVE) ui.queue.erase(ui.queue.begin() + (long)i);
      return TRUE;
    }
    i++;
  }
  // Paint requests go out in creation order, parents before children, and stale marks on destroyed
  // or hidden windows are cleared on the way. A paint request is never removed here; it repeats
  // until the window is validated, as DispatchMessageA does after WM_PAINT.
  if (ui.invalid_count > 0 && InRange(WM_PAINT, first, last)) {
    for (HostWindow* w : ui.windows) {
      if (!w->invalid) continue;
      if (w->destroyed || !ShownOnScreen(w)) {
        MarkValid(w);
        continue;
      }
      if (Matches(w, filter)) {
        *out = MSG{w, WM_PAINT, 0, 0, ui.clock, POINT{0, 0}};
        return TRUE;
      }
    }
  }
  // Among the due timers that match, the one due earliest wins.
  if (InRange(WM_TIMER, first, last)) {
    HostTimer* due = nullptr;
    for (HostTimer& t : ui.timers)
      if ((int32_t)(ui.clock - t.due) >= 0 && (t.window ? Matches(t.window, filter) : !filter) &&
          (!due || (int32_t)(t.due - due->due) < 0))
        due = &t;
    // lParam carries the timer procedure so that DispatchMessageA can call it directly.
    if (due) {
      *out = MSG{due->window, WM_TIMER, due->id, reinterpret_cast<LPARAM>(due->proc), ui.clock,
                 POINT{0, 0}};
      // Removal reschedules from the current clock, not from the missed due time, so late periods
      // are dropped: elapse 100, due 100, clock 350 gives a next due of 450. Without PM_REMOVE the
      // timer stays due.
      if (remove & PM_REMOVE) due->due = ui.clock + due->elapse;
      return TRUE;
    }
  }
  return FALSE;
}

static char CharacterOfKey(WPARAM key) {
  // Letters come out in lower case whatever the shift state: key 0x41 gives 'a'.
  if (key >= 'A' && key <= 'Z') return (char)(key - 'A' + 'a');
  if (key >= '0' && key <= '9') return (char)key;
  switch (key) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 0x08;
  }
  return 0;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg || msg->message != WM_KEYDOWN) return FALSE;
  char c = CharacterOfKey(msg->wParam);
  if (!c) return FALSE;
  // Its character comes before any input still waiting.
  ui.queue.push_front(MSG{msg->hwnd, WM_CHAR, (WPARAM)(unsigned char)c, msg->lParam, ui.clock, msg->pt});
  return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  // A timer with a procedure calls it directly, even for a window that is gone or null, and the
  // window procedure never sees it.
  if (msg->message == WM_TIMER && msg->lParam) {
    TIMERPROC proc = reinterpret_cast<TIMERPROC>(msg->lParam);
    proc(msg->hwnd, WM_TIMER, msg->wParam, ui.clock);
    return 0;
  }
  if (!Alive(msg->hwnd)) return 0;
  LRESULT result = CallWindow(msg->hwnd, msg->message, msg->wParam, msg->lParam);
  // Dispatching a paint validates the window, which ends its repeated paint requests.
  if (msg->message == WM_PAINT && Alive(msg->hwnd)) MarkValid(msg->hwnd);
  return result;
}

// ---- Timers and the clock ------------------------------------------------------
DWORD HostClock() { return ui.clock; }
DWORD GetTickCount() { return ui.clock; }
// The clock moves only through this call and wraps modulo 2^32.
void HostAdvanceClock(DWORD milliseconds) { ui.clock += milliseconds; }
void HostSetScreenSize(int width, int height) {
  ui.screen_width = width;
  ui.screen_height = height;
}
// Each switch stays as set until changed or until HostResetWindows restores the defaults.
void HostFailSetTimer(bool fail) { ui.fail_set_timer = fail; }
void HostFailDialogs(bool fail) { ui.fail_dialogs = fail; }
void HostFailTextMeasure(bool fail) { ui.fail_text_measure = fail; }

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  // HostFailSetTimer makes every call fail with 0, as a dead window does.
  if (ui.fail_set_timer || (window && !Alive(window))) return 0;
  if (elapse < 10) elapse = 10;
  if (!window) id = ui.next_timer_id++;
  // The same window and id replace the old timer and restart its period from now.
  for (HostTimer& t : ui.timers)
    if (t.window == window && t.id == id) {
      t.elapse = elapse;
      t.due = ui.clock + elapse;
      t.proc = proc;
      // An id of 0 on a window is stored as 0 but reported as 1.
      return id ? id : 1;
    }
  ui.timers.push_back(HostTimer{window, id, elapse, ui.clock + elapse, proc});
  return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
  // The window and the id must both match; a thread timer is killed with a null window and the id
  // SetTimer returned.
  for (size_t i = 0; i < ui.timers.size(); i++)
    if (ui.timers[i].window == window && ui.timers[i].id == id) {
      ui.timers.erase(ui.timers.begin() + (long)i);
      return TRUE;
    }
  return FALSE;
}

// ---- Cursors, classes, window words -----------------------------------------------
HCURSOR LoadCursorA(HINSTANCE, LPCSTR name) {
  // The instance is ignored and the name is read as a number; every other name, a real string
  // included, gives the shared "other" cursor.
  uintptr_t number = reinterpret_cast<uintptr_t>(name);
  if (number == 32512) return &arrow_cursor_object;
  if (number == 32514) return &wait_cursor_object;
  return &other_cursor_object;
}

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR before = ui.cursor;
  ui.cursor = cursor;
  return before;
}

// "none" until the first SetCursor.
std::string HostCursorName() { return ui.cursor ? ui.cursor->name : "none"; }

ATOM RegisterClassA(const WNDCLASSA* wc) {
  HostWindowKind kind;
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc || wc->cbWndExtra < 0) return 0;
  // A name already taken, by a built-in control or by an earlier class in any letter case, is
  // refused with 0.
  if (IsBuiltInClass(wc->lpszClassName, &kind) || FindClass(wc->lpszClassName)) return 0;
  ui.classes.push_back(
      HostClass{wc->lpszClassName, wc->lpfnWndProc, wc->cbWndExtra, wc->style, wc->hCursor});
  // The first class gets 0xC000, the second 0xC001.
  return (ATOM)(0xC000 + ui.classes.size() - 1);
}

WORD GetWindowWord(HWND w, int index) {
  // Both bytes must lie in the extra area, so with 4 extra bytes the offsets 0 to 2 are valid;
  // bytes 0x34 then 0x12 read as 0x1234.
  if (!Alive(w) || index < 0 || (size_t)index + 2 > w->extra.size()) return 0;
  return (WORD)(w->extra[(size_t)index] | (w->extra[(size_t)index + 1] << 8));
}

WORD SetWindowWord(HWND w, int index, WORD value) {
  if (!Alive(w) || index < 0 || (size_t)index + 2 > w->extra.size()) return 0;
  WORD before = GetWindowWord(w, index);
  w->extra[(size_t)index] = (uint8_t)(value & 0xFF);
  w->extra[(size_t)index + 1] = (uint8_t)(value >> 8);
  return before;
}

// ---- Inspection --------------------------------------------------------------
std::string HostWindowText(HWND w) { return Known(w) ? w->text : std::string(); }
HWND HostActiveWindow() { return ui.active; }
// These inspection calls use Known, so a destroyed window stays readable until a reset.
int HostPaintCount(HWND w) { return Known(w) ? w->paints : 0; }
std::vector<std::string> HostPaintedTexts(HWND w) {
  return Known(w) ? w->painted_texts : std::vector<std::string>();
}

// Looks only at direct children and takes the first one with the id; no match leaves exists false
// and every field empty.
HostControl HostControlOf(HWND dialog, int id) {
  HostControl info{};
  if (!Known(dialog)) return info;
  for (HostWindow* c : dialog->children) {
    if (c->id != id) continue;
    info.exists = true;
    info.class_name = c->class_name;
    info.text = c->text;
    info.style = c->style;
    info.visible = c->visible;
    info.enabled = c->enabled;
    info.check = c->check;
    info.limit = c->limit;
    info.rect = c->rect;
    break;
  }
  return info;
}
