// Headless dialogs of the host stand-in: templates parsed from their bytes,
// the modal loop with the simulated user, dialog items and the default
// dialog processing.
#include <string.h>
#include <strings.h>

#include "platform/host/machine.h"
#include "platform/host/window_state.h"

#define HTCAPTION 2
#define WM_NCLBUTTONUP 0x00A2

// ---- Templates ------------------------------------------------------------------
// The plain form only. Reading stops at this many bytes: the program hands
// over no larger block, and a template without its terminators fails here
// instead of running on through memory.
static const size_t template_limit = 1024;

// Reads little-endian 16-bit words from `base`. Once a read would pass template_limit, `ok` turns
// false and stays false, and every later read gives 0, so callers can read on and check `ok` once
// at the end.
struct TemplateReader {
  const uint8_t* base;
  size_t pos;
  bool ok;
};

static uint16_t ReadWord(TemplateReader& r) {
  // A word needs both of its bytes inside the limit: at pos 1022 the last word is read; at pos
  // 1023 the read fails.
  if (!r.ok || r.pos + 2 > template_limit) {
    r.ok = false;
    return 0;
  }
  uint16_t v = (uint16_t)(r.base[r.pos] | (r.base[r.pos + 1] << 8));
  r.pos += 2;
  return v;
}

static uint32_t ReadLong(TemplateReader& r) {
  // The low word comes first. If it fails, the high word fails too and the result is 0.
  uint32_t low = ReadWord(r);
  return low | ((uint32_t)ReadWord(r) << 16);
}

// 16-bit characters to ANSI: those below 256 stand for themselves.
static std::string ReadString(TemplateReader& r) {
  std::string s;
  // Stops at the NUL word or at the first failed read. For example, 0x0041 gives 'A' and 0x20AC
  // gives '?'.
  for (uint16_t c = ReadWord(r); r.ok && c != 0; c = ReadWord(r)) s += c < 256 ? (char)c : '?';
  return s;
}

// Items start on 4-byte boundaries of the address, as the system reads them:
// a template that does not start on one is taken apart at the wrong places.
static void AlignItem(TemplateReader& r) {
  while (((uintptr_t)(r.base + r.pos)) & 3) r.pos++;
}

// One dialog item as the template gives it. Position and size are in dialog units, and the class
// name comes from an ordinal or a string.
struct TemplateControl {
  DWORD style;
  int16_t x, y, cx, cy;
  uint16_t id;
  std::string class_name;
  std::string text;
};

// `points` and `face` hold values only when `has_font` is set.
struct ParsedTemplate {
  DWORD style;
  int16_t x, y, cx, cy;
  std::string title;
  bool has_font;
  uint16_t points;
  std::string face;
  std::vector<TemplateControl> controls;
};

// Fails on the extended form, a menu, a private class, an ordinal class other than button, edit or
// static, an empty class string, or any read past template_limit.
static bool ParseTemplate(const uint8_t* bytes, ParsedTemplate* t) {
  TemplateReader r{bytes, 0, true};
  // The extended form begins with version 1 and signature 0xFFFF. After the check the reader
  // rewinds and parses the plain header from byte 0.
  uint16_t first = ReadWord(r), second = ReadWord(r);
  if (first == 1 && second == 0xFFFF) return false;  // the extended form
  r.pos = 0;
  t->style = ReadLong(r);
  ReadLong(r);  // extended style
  uint16_t count = ReadWord(r);
  t->x = (int16_t)ReadWord(r);
  t->y = (int16_t)ReadWord(r);
  t->cx = (int16_t)ReadWord(r);
  t->cy = (int16_t)ReadWord(r);
  // A non-zero word starts a menu name or ordinal. The template is rejected instead of skipping
  // that variable-length field.
  if (ReadWord(r) != 0) return false;  // a menu: none here
  if (ReadWord(r) != 0) return false;  // a private dialog class: none here
  t->title = ReadString(r);
  t->has_font = (t->style & DS_SETFONT) != 0;
  if (t->has_font) {
    t->points = ReadWord(r);
    t->face = ReadString(r);
  }
  for (uint16_t i = 0; i < count && r.ok; i++) {
    TemplateControl c;
    AlignItem(r);
    c.style = ReadLong(r);
    ReadLong(r);
    c.x = (int16_t)ReadWord(r);
    c.y = (int16_t)ReadWord(r);
    c.cx = (int16_t)ReadWord(r);
    c.cy = (int16_t)ReadWord(r);
    c.id = ReadWord(r);
    // Saved so the word can be read again as the first character of a string when it is not
    // 0xFFFF.
    size_t at = r.pos;
    if (ReadWord(r) == 0xFFFF) {
      switch (ReadWord(r)) {
        case 0x80: c.class_name = "button"; break;
        case 0x81: c.class_name = "edit"; break;
        case 0x82: c.class_name = "static"; break;
        default: return false;  // list boxes, scroll bars, combo boxes: not here
      }
    } else {
      r.pos = at;
      c.class_name = ReadString(r);
      if (c.class_name.empty()) return false;
    }
    at = r.pos;
    // 0xFFFF followed by an ordinal stands for resource text; the control keeps empty text.
    if (ReadWord(r) == 0xFFFF) {
      ReadWord(r);  // a resource number as the text: there are no resources
    } else {
      r.pos = at;
      c.text = ReadString(r);
    }
    at = r.pos;
    // The word counts the creation-data bytes that follow it. For example, data 6 read at pos 40
    // moves pos to 40 + 6 + 2 = 48.
    uint16_t data = ReadWord(r);
    if (data) r.pos = at + data + 2;
    // The jump above moves pos without ReadWord's bounds check, so the limit is checked again
    // here.
    if (r.pos > template_limit) r.ok = false;
    t->controls.push_back(c);
  }
  return r.ok;
}

static int DialogUnits(int value, int base, int divisor) {
  long n = (long)value * base;
  return (int)(n >= 0 ? (n + divisor / 2) / divisor : -((-n + divisor / 2) / divisor));
}

// Builds the dialog and its controls and runs WM_SETFONT and WM_INITDIALOG;
// null when the template is malformed or a control cannot be made.
static HostWindow* CreateDialogFromTemplate(const uint8_t* bytes, HWND owner, DLGPROC proc,
                                            LPARAM param) {
  ParsedTemplate t{};
  if (!bytes || !ParseTemplate(bytes, &t)) return nullptr;
  int base_x = 8, base_y = 16;  // the system font
  if (t.has_font) {
    // For an 8-point font, base_x = (48 + 4) / 8 = 6 and base_y = (104 + 4) / 8 = 13. The clamps
    // keep a 0-point font from giving a zero base.
    base_x = (t.points * 6 + 4) / 8;
    base_y = (t.points * 13 + 4) / 8;
    if (base_x < 1) base_x = 1;
    if (base_y < 1) base_y = 1;
  }
  HostWindow* d = NewWindow(owner, false, KIND_DIALOG, "#32770");
  // WS_VISIBLE is stripped here, so the dialog is first shown by DialogBoxIndirectParamA after
  // WM_INITDIALOG.
  d->style = t.style & ~(DWORD)WS_VISIBLE;
  d->text = t.title;
  d->dialog_proc = proc;
  RECT in = ClientInsets(d);
  // Template coordinates are taken relative to the owner's client origin, which is the owner's
  // window rect plus its client insets.
  LONG x = DialogUnits(t.x, base_x, 4), y = DialogUnits(t.y, base_y, 8);
  if (owner && Alive(owner)) {
    RECT owner_rect;
    GetWindowRect(owner, &owner_rect);
    RECT owner_in = ClientInsets(owner);
    x += owner_rect.left + owner_in.left;
    y += owner_rect.top + owner_in.top;
  }
  // The template size is the client area; the dialog's own insets are added around it to give the
  // window rect.
  d->rect = RECT{x, y, x + DialogUnits(t.cx, base_x, 4) + in.left + in.right,
                 y + DialogUnits(t.cy, base_y, 8) + in.top + in.bottom};
  HFONT font = nullptr;
  if (t.has_font) {
    font = MakeTemplateFont(t.face.c_str(), t.points);
    SendMessageA(d, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  for (const TemplateControl& c : t.controls) {
    // Control rects are in the dialog's client coordinates, so no inset is added.
    LONG cx = DialogUnits(c.x, base_x, 4), cy = DialogUnits(c.y, base_y, 8);
    RECT rect{cx, cy, cx + DialogUnits(c.cx, base_x, 4), cy + DialogUnits(c.cy, base_y, 8)};
    // Stops with null once the dialog is no longer alive, for example after a message sent during
    // construction.
    if (!Alive(d)) return nullptr;
    HostWindow* w = CreateWindowOfClass(d, true, c.class_name.c_str(), c.text.c_str(), c.style, rect, c.id);
    // One control that cannot be made destroys the whole dialog tree.
    if (!w) {
      DestroyTree(d);
      return nullptr;
    }
    w->visible = (c.style & WS_VISIBLE) != 0;
    if (font) SendMessageA(w, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  // The first child in creation order that is a visible, enabled tab stop. It goes to
  // WM_INITDIALOG as wParam.
  HostWindow* first_stop = nullptr;
  for (HostWindow* c : d->children)
    if (!first_stop && (c->style & WS_TABSTOP) && c->visible && c->enabled) first_stop = c;
  // The dialog is pushed before WM_INITDIALOG, so HostActiveDialog already finds it while the
  // procedure initializes it.
  ui.modal.push_back(d);
  if (owner && Alive(owner)) EnableWindow(owner, FALSE);
  // A non-zero reply asks for the default focus, which is kept only if that control is still
  // alive.
  if (SendMessageA(d, WM_INITDIALOG, reinterpret_cast<WPARAM>(first_stop), param) && Alive(first_stop))
    d->focus = first_stop;
  return d;
}

static bool DialogKeys(HostWindow* d, const MSG* msg);
static void UserActs(HostWindow* d);

// Gives -1 when ui.fail_dialogs is set or the template fails. The loop empties the message queue
// first and runs the simulated user only when the queue is empty, until the dialog ends or dies.
INT_PTR DialogBoxIndirectParamA(HINSTANCE, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc,
                                LPARAM param) {
  if (ui.fail_dialogs) return -1;
  HostWindow* d =
      CreateDialogFromTemplate(reinterpret_cast<const uint8_t*>(tmpl), owner, proc, param);
  if (!d) return -1;
  // The procedure may already have ended the dialog during WM_INITDIALOG; such a dialog is never
  // shown and the loop is skipped.
  if (Alive(d) && !d->ended) {
    ShowWindow(d, SW_SHOW);
    if (ui.dialog_ready) ui.dialog_ready(d);
  }
  MSG msg;
  while (Alive(d) && !d->ended) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // Enter and Esc are consumed before TranslateMessage, so they never become WM_CHAR for a
      // focused edit.
      if (!DialogKeys(d, &msg)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    UserActs(d);
  }
  // The result is read before the teardown. After the teardown, `d` is only compared as a pointer.
  INT_PTR result = d->result;
  if (Alive(d)) {
    SendMessageA(d, WM_DESTROY, 0, 0);
    DestroyTree(d);
  }
  // Walks backwards so that erasing does not skip an entry; every entry for `d` is removed.
  for (size_t i = ui.modal.size(); i-- > 0;)
    if (ui.modal[i] == d) ui.modal.erase(ui.modal.begin() + (long)i);
  if (owner && Alive(owner)) EnableWindow(owner, TRUE);
  return result;
}

// Only marks the dialog. The modal loop sees `ended` and then destroys the dialog and returns
// `result`. Gives FALSE for a dead window or one that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result) {
  if (!Alive(dialog) || dialog->kind != KIND_DIALOG) return FALSE;
  dialog->ended = true;
  dialog->result = result;
  dialog->visible = false;  // the system hides an ended dialog at once
  if (dialog->parent && Alive(dialog->parent)) EnableWindow(dialog->parent, TRUE);
  return TRUE;
}

// Enter and Esc as the dialog manager takes them.
static bool DialogKeys(HostWindow* d, const MSG* msg) {
  bool ours = false;
  // Climbs from the message's window through its parents while each is a child window. A message
  // counts as the dialog's if it is for the dialog itself or for a control inside it.
  for (HostWindow* p = msg->hwnd; p; p = p->child ? p->parent : nullptr)
    if (p == d) ours = true;
  if (!ours) return false;
  // Enter and Esc characters are swallowed, so they do not reach an edit control.
  if (msg->message == WM_CHAR && (msg->wParam == '\r' || msg->wParam == 0x1B)) return true;
  if (msg->message != WM_KEYDOWN) return false;
  if (msg->wParam == VK_RETURN) {
    LRESULT def = SendMessageA(d, DM_GETDEFID, 0, 0);
    // Uses the id from DM_GETDEFID when the reply's high word is DC_HASDEFID, otherwise IDOK. The
    // command is sent even when no item has that id, but not when the button is disabled.
    int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    HostWindow* button = GetDlgItem(d, id);
    if (!button || button->enabled)
      SendMessageA(d, WM_COMMAND, MAKELONG(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return true;
  }
  if (msg->wParam == VK_ESCAPE) {
    HostWindow* cancel = GetDlgItem(d, IDCANCEL);
    if (!cancel || cancel->enabled)
      SendMessageA(d, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
    return true;
  }
  return false;
}

// Each idle turn does one thing: the next queued action, else the idle_user hook if it returns
// true, else one posted close. If the dialog is still open on the turn after the close, it is
// ended with -1 so the modal loop always finishes.
static void UserActs(HostWindow* d) {
  if (!ui.idle_actions.empty()) {
    std::function<void()> action = std::move(ui.idle_actions.front());
    ui.idle_actions.pop_front();
    if (action) action();
    return;
  }
  if (ui.idle_user && ui.idle_user(d)) return;
  if (!d->gave_up) {
    d->gave_up = true;
    PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
    return;
  }
  HostLogCall("dialog stuck");
  d->ended = true;
  d->result = -1;
}

LRESULT DefDialogProc(HWND d, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    // An id set by DM_SETDEFID wins. Otherwise the first live child whose button type (the low 4
    // style bits) is BS_DEFPUSHBUTTON is used; 0 means no default.
    case DM_GETDEFID: {
      int id = d->default_id;
      for (HostWindow* c : d->children)
        if (!id && !c->destroyed && c->kind == KIND_BUTTON && (c->style & 0xF) == BS_DEFPUSHBUTTON)
          id = c->id;
      return id ? MAKELONG(id, DC_HASDEFID) : 0;
    }
    case DM_SETDEFID:
      d->default_id = (int)wparam;
      return TRUE;
    // Posts IDCANCEL as a button click unless a Cancel button exists and is disabled. A missing
    // Cancel button still gets the command, with a null control.
    case WM_CLOSE: {
      HostWindow* cancel = GetDlgItem(d, IDCANCEL);
      if (cancel && !cancel->enabled) return 0;
      PostMessageA(d, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case WM_SETFONT:
      d->font = reinterpret_cast<HFONT>(wparam);
      return 0;
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(d->font);
    // Returning 0 asks for no default focus.
    case WM_INITDIALOG:
      return 0;
  }
  return DefWindowProcA(d, msg, wparam, lparam);
}

// ---- Dialog items ---------------------------------------------------------------
HWND GetDlgItem(HWND dialog, int id) {
  // Searches only the direct children that are not destroyed, and gives the first one with that
  // id.
  if (!Alive(dialog)) return nullptr;
  for (HostWindow* c : dialog->children)
    if (!c->destroyed && c->id == id) return c;
  return nullptr;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SetWindowTextA(c, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size) {
  // The buffer is emptied first, so a missing item still leaves an empty string whenever size > 0.
  if (size > 0) buffer[0] = 0;
  HWND c = GetDlgItem(dialog, id);
  if (!c || size <= 0) return 0;
  return (UINT)SendMessageA(c, WM_GETTEXT, (WPARAM)size, reinterpret_cast<LPARAM>(buffer));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam) {
  HWND c = GetDlgItem(dialog, id);
  return c ? SendMessageA(c, msg, wparam, lparam) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
  HWND c = GetDlgItem(dialog, id);
  if (!c) return FALSE;
  SendMessageA(c, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
  return (UINT)SendDlgItemMessageA(dialog, id, BM_GETCHECK, 0, 0);
}

// ---- The simulated user ------------------------------------------------------------
void HostOnDialogReady(std::function<void(HWND)> hook) { ui.dialog_ready = std::move(hook); }
void HostOnPeek(std::function<void(unsigned)> hook) { ui.on_peek = std::move(hook); }
// Queued actions run first in, first out, one per idle turn of the modal loop.
void HostAtIdle(std::function<void()> action) { ui.idle_actions.push_back(std::move(action)); }
size_t HostIdleActionsLeft() { return ui.idle_actions.size(); }
void HostSetIdleUser(std::function<bool(HWND)> user) { ui.idle_user = std::move(user); }

// The newest alive, unended entry on the modal stack, so a nested dialog wins over its owner.
HWND HostActiveDialog() {
  for (size_t i = ui.modal.size(); i-- > 0;)
    if (Alive(ui.modal[i]) && !ui.modal[i]->ended) return ui.modal[i];
  return nullptr;
}

HWND HostFocus(HWND dialog) { return Alive(dialog) && Alive(dialog->focus) ? dialog->focus : nullptr; }

// Where a click on control `id` lands: a disabled or hidden control passes it
// to the dialog.
static HostWindow* ClickTarget(int id) {
  HostWindow* d = HostActiveDialog();
  if (!d) return nullptr;
  if (id == 0) return d;
  HostWindow* c = GetDlgItem(d, id);
  if (!c) return nullptr;
  return c->enabled && c->visible ? c : d;
}

bool HostUserClick(int id) {
  HostWindow* t = ClickTarget(id);
  if (!t) return false;
  // wParam 1 is MK_LBUTTON held during the press; the position is 0,0.
  PostMessageA(t, WM_LBUTTONDOWN, 1, 0);
  PostMessageA(t, WM_LBUTTONUP, 0, 0);
  return true;
}

bool HostUserClickCaption() {
  HostWindow* d = HostActiveDialog();
  if (!d) return false;
  PostMessageA(d, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  PostMessageA(d, WM_NCLBUTTONUP, HTCAPTION, 0);
  return true;
}

bool HostUserRightClick(int id) {
  HostWindow* t = ClickTarget(id);
  if (!t) return false;
  PostMessageA(t, WM_RBUTTONDOWN, 2, 0);
  PostMessageA(t, WM_RBUTTONUP, 0, 0);
  return true;
}

bool HostUserType(int id, const char* text) {
  HostWindow* c = GetDlgItem(HostActiveDialog(), id);
  if (!c || c->kind != KIND_EDIT || !c->enabled || !c->visible) return false;
  std::string typed = text ? text : "";
  // Text beyond the edit's limit is cut off. WM_SETTEXT then replaces the whole text in one step
  // instead of sending keystrokes.
  if ((long)typed.size() > c->limit) typed.resize((size_t)c->limit);
  SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(typed.c_str()));
  return true;
}

bool HostUserSetCheck(int id, bool checked) {
  HostWindow* c = GetDlgItem(HostActiveDialog(), id);
  if (!c || c->kind != KIND_BUTTON) return false;
  // Already in the wanted state: true, nothing posted. Otherwise a click toggles it. A disabled or
  // hidden button passes that click to the dialog, yet the call still gives true.
  if ((c->check != 0) == checked) return true;
  return HostUserClick(id);
}

bool HostUserKey(int virtual_key) {
  HostWindow* d = HostActiveDialog();
  if (!d) return false;
  HostWindow* target = Alive(d->focus) ? d->focus : d;
  // lParam 1 is a repeat count of 1. The key-up value 0xC0000001 also sets the previous-state and
  // transition bits.
  PostMessageA(target, WM_KEYDOWN, (WPARAM)virtual_key, 0x00000001);
  PostMessageA(target, WM_KEYUP, (WPARAM)virtual_key, (LPARAM)0xC0000001u);
  return true;
}

bool HostUserClose() {
  HostWindow* d = HostActiveDialog();
  if (!d) return false;
  return PostMessageA(d, WM_SYSCOMMAND, SC_CLOSE, 0);
}
