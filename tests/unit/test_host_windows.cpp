// The headless window layer of the host stand-in: templates, the queue,
// timers, painting order, built-in controls and the simulated user.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dialog_template.h"
#include "platform/host/host.h"

namespace {

// One message RecordingProc kept; controls_exist tells whether it came before or after the
// dialog's controls were made.
struct Seen {
  UINT msg;
  WPARAM wparam;
  LPARAM lparam;
  bool controls_exist;  // control 10 existed when the message arrived
};
std::vector<Seen> seen;
// What RecordingProc answers to WM_INITDIALOG; SetUp sets it back to TRUE.
INT_PTR init_result = TRUE;

// Keeps only the listed messages; OK and Cancel end the dialog with their id plus 40, so IDOK
// gives 41 and IDCANCEL 42, apart from the -1 of a failed dialog.
INT_PTR CALLBACK RecordingProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_SETFONT || msg == WM_INITDIALOG || msg == WM_COMMAND || msg == WM_TIMER ||
      msg == WM_LBUTTONDOWN || msg == WM_USER + 7)
    seen.push_back({msg, wparam, lparam, GetDlgItem(dialog, 10) != nullptr});
  if (msg == WM_INITDIALOG) return init_result;
  // The whole wparam is compared, so only a command whose high word is zero ends the dialog.
  if (msg == WM_COMMAND && (wparam == IDOK || wparam == IDCANCEL)) {
    EndDialog(dialog, (INT_PTR)wparam + 40);
    return TRUE;
  }
  return FALSE;
}

int creates = 0;
LRESULT CALLBACK GaugeProc(HWND window, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_CREATE) {
    creates++;
    // Index 2 is the last two of the 4 extra bytes the class registers; index 3 would run past
    // them and reads back 0.
    SetWindowWord(window, 2, 0xBEEF);
    return 0;
  }
  return DefWindowProcA(window, msg, wparam, lparam);
}
// Returning -1 from WM_CREATE refuses the window, which must make the whole dialog fail.
LRESULT CALLBACK FailingProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_CREATE ? -1 : 0; }

void RegisterTestClass(const char* name, WNDPROC proc, int extra) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = extra;
  wc.lpszClassName = name;
  ASSERT_NE(RegisterClassA(&wc), 0);
}

// Each item is id, class, text, style, then x, y, width and height in dialog units. Only 11 and
// the buttons carry WS_TABSTOP (0x00010000), so 11 is the first tab stop and gets the focus.
const std::vector<TemplateItem> kItems = {
    {10, "static", "Label:", 0x50020000, 4, 4, 40, 8},
    {11, "edit", "", 0x50810080, 4, 14, 80, 12},
    {12, "button", "Tick", 0x50010003, 4, 30, 60, 10},
    {IDOK, "button", "OK", 0x50010001, 100, 4, 40, 14},
    {IDCANCEL, "button", "Cancel", 0x50010000, 100, 22, 40, 14},
    {13, "GAUGE", "", 0x40800000, 4, 44, 136, 12},  // created hidden: no WS_VISIBLE
};

std::vector<uint8_t> TestTemplate() {
  // The dialog style includes DS_SETFONT (0x40), so the template carries the 8-point font and the
  // dialog is sent WM_SETFONT.
  return TemplateBlock(
      BuildDialogTemplate(0x90C800C4, 10, 20, 150, 60, "Test", 8, "MS Sans Serif", kItems));
}

INT_PTR RunTestDialog(const std::vector<uint8_t>& bytes, LPARAM param = 0) {
  return DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(bytes.data()), nullptr,
                                 RecordingProc, param);
}

class HostWindows : public ::testing::Test {
 protected:
  // Clears the host and every global the procedures write, then registers Gauge with 4 extra bytes
  // for the template's GAUGE control.
  void SetUp() override {
    HostReset();
    seen.clear();
    creates = 0;
    init_result = TRUE;
    RegisterTestClass("Gauge", GaugeProc, 4);
  }
};

// The HostAtIdle callback runs while the dialog is up, so its checks see the live dialog and the
// ones after RunTestDialog see what is left once it ends.
TEST_F(HostWindows, DialogIsBuiltFromTheTemplateBytes) {
  std::vector<uint8_t> bytes = TestTemplate();
  HWND dialog = nullptr;
  HostAtIdle([&] {
    dialog = HostActiveDialog();
    EXPECT_EQ(HostWindowText(dialog), "Test");
    HostControl label = HostControlOf(dialog, 10);
    EXPECT_EQ(label.class_name, "static");
    EXPECT_EQ(label.text, "Label:");
    EXPECT_EQ(label.style, 0x50020000u);
    // 6 x 13 pixels to 4 x 8 dialog units: (4, 4, 40, 8) -> (6, 7, 60, 13).
    EXPECT_EQ(label.rect.left, 6);
    // With 13 pixels per 8 dialog units, top 4 gives 6.5 and the height 60 gives 97.5; the
    // expected 7 and 98 show halves round up.
    EXPECT_EQ(label.rect.top, 7);
    EXPECT_EQ(label.rect.right, 66);
    EXPECT_EQ(label.rect.bottom, 20);
    EXPECT_EQ(HostControlOf(dialog, 11).class_name, "edit");
    HostControl gauge = HostControlOf(dialog, 13);
    EXPECT_EQ(gauge.class_name, "Gauge");  // the template's "GAUGE" found the class
    EXPECT_FALSE(gauge.visible);
    EXPECT_EQ(GetWindowWord(GetDlgItem(dialog, 13), 2), 0xBEEF);
    EXPECT_EQ(GetWindowWord(GetDlgItem(dialog, 13), 3), 0);  // past the extra bytes
    // Client 225 x 98 plus a 3-pixel frame and an 18-pixel caption.
    RECT rect;
    GetWindowRect(dialog, &rect);
    EXPECT_EQ(rect.right - rect.left, 231);
    EXPECT_EQ(rect.bottom - rect.top, 122);
    EXPECT_EQ(HostFocus(dialog), GetDlgItem(dialog, 11));  // the first tab stop
    // The simulated close reaches RecordingProc as IDCANCEL, hence IDCANCEL + 40 below.
    HostUserClose();
  });
  EXPECT_EQ(RunTestDialog(bytes, 77), IDCANCEL + 40);
  EXPECT_EQ(creates, 1);
  ASSERT_GE(seen.size(), 2u);
  // The template font reaches the dialog before its controls exist.
  EXPECT_EQ(seen[0].msg, (UINT)WM_SETFONT);
  EXPECT_FALSE(seen[0].controls_exist);
  EXPECT_EQ(seen[1].msg, (UINT)WM_INITDIALOG);
  EXPECT_TRUE(seen[1].controls_exist);
  EXPECT_EQ(seen[1].lparam, 77);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(GetDlgItem(dialog, 10), nullptr);  // gone with the dialog
}

// Each case must make the call return -1 without the dialog running; the idle callback fails the
// test if one does.
TEST_F(HostWindows, MalformedTemplatesFail) {
  RegisterTestClass("Refuser", FailingProc, 0);
  auto with = [](std::vector<TemplateItem> items) {
    return TemplateBlock(BuildDialogTemplate(0x90C800C4, 0, 0, 100, 50, "", 8, "MS Sans Serif", items));
  };
  std::vector<uint8_t> extended = TestTemplate();
  // Version 1 followed by 0xFFFF marks the extended DLGTEMPLATEEX form, which the host refuses.
  extended[0] = 1, extended[1] = 0, extended[2] = 0xFF, extended[3] = 0xFF;
  std::vector<uint8_t> menu = TestTemplate();
  // Byte 18 starts the menu field after the fixed 18-byte header; a non-zero value names a menu.
  menu[18] = 5;
  std::vector<uint8_t> list_box = with({{5, "static", "", 0x50000000, 0, 0, 9, 9}});
  // 0x83 is the predefined list box class, which the host must refuse.
  list_box[56 + 20] = 0x83;  // the class ordinal of the first control
  std::vector<uint8_t> valid = with({});
  std::vector<uint8_t> unterminated = valid;
  std::fill(unterminated.begin() + 22, unterminated.end(), 'A');  // the title runs on
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"extended form", extended},
      {"menu", menu},
      {"list box", list_box},
      {"unregistered class", with({{5, "Nowhere", "", 0x50000000, 0, 0, 9, 9}})},
      {"WM_CREATE refused", with({{5, "refuser", "", 0x50000000, 0, 0, 9, 9}})},
      {"no terminator", unterminated},
  };
  for (const auto& c : cases) {
    HostAtIdle([] { ADD_FAILURE() << "no dialog should run"; });
    EXPECT_EQ(RunTestDialog(c.bytes), -1) << c.name;
    // Only Refuser is registered again; none of the remaining templates has a Gauge control.
    HostReset();
    RegisterTestClass("Refuser", FailingProc, 0);
  }
  EXPECT_EQ(DialogBoxIndirectParamA(nullptr, nullptr, nullptr, RecordingProc, 0), -1);
  EXPECT_EQ(RunTestDialog(valid), IDCANCEL + 40);  // closed by the idle user
}

// Posted messages come out in order, then the pending paint, and a timer only once its time has
// come on the host clock.
TEST_F(HostWindows, QueueOrderPaintsAndTimers) {
  std::vector<uint8_t> bytes = TestTemplate();
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    MSG msg;
    ShowWindow(GetDlgItem(dialog, 13), SW_SHOW);  // invalidates the gauge
    PostMessageA(dialog, WM_USER + 7, 1, 0);
    PostMessageA(dialog, WM_USER + 7, 2, 0);
    // With a window given, SetTimer returns the id passed in.
    EXPECT_EQ(SetTimer(dialog, 69, 500, nullptr), 69u);
    // Posted messages first, in order, then the paint; no timer before its time.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 1u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.wParam, 2u);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_PAINT);
    EXPECT_EQ(msg.hwnd, GetDlgItem(dialog, 13));
    // Dispatching the paint paints the gauge once and leaves nothing pending.
    DispatchMessageA(&msg);
    EXPECT_EQ(HostPaintCount(GetDlgItem(dialog, 13)), 1);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    HostAdvanceClock(499);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    HostAdvanceClock(1);
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, (UINT)WM_TIMER);
    EXPECT_EQ(msg.wParam, 69u);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // next one in 500 ms
    // The timer is due again here, but KillTimer removes it before it is fetched, so no WM_TIMER
    // follows.
    HostAdvanceClock(500);
    EXPECT_TRUE(KillTimer(dialog, 69));
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    // With timers made to fail, SetTimer returns 0.
    HostFailSetTimer(true);
    EXPECT_EQ(SetTimer(dialog, 69, 500, nullptr), 0u);
    HostUserClose();
  });
  RunTestDialog(bytes);
}

// Invalidating the dialog repaints its shown children once each; the hidden gauge and, later, the
// hidden label are not painted even when invalidated.
TEST_F(HostWindows, InvalidatingADialogRepaintsItsShownChildren) {
  std::vector<uint8_t> bytes = TestTemplate();
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    HWND label = GetDlgItem(dialog, 10), gauge = GetDlgItem(dialog, 13);
    int label_paints = HostPaintCount(label);
    EXPECT_GE(label_paints, 1);  // painted when the dialog was shown
    InvalidateRect(dialog, nullptr, FALSE);
    UpdateWindow(dialog);
    EXPECT_EQ(HostPaintCount(label), label_paints + 1);
    EXPECT_EQ(HostPaintCount(gauge), 0);  // hidden: never painted
    ShowWindow(label, SW_HIDE);
    InvalidateRect(label, nullptr, FALSE);
    UpdateWindow(dialog);
    EXPECT_EQ(HostPaintCount(label), label_paints + 1);
    HostUserClose();
  });
  RunTestDialog(bytes);
}

// Each HostAtIdle callback runs at a later idle point, in the order given, so the steps act one
// after another on the same dialog.
TEST_F(HostWindows, ButtonsAndKeysAsTheDialogManagerTakesThem) {
  std::vector<uint8_t> bytes = TestTemplate();
  HostAtIdle([] { EXPECT_TRUE(HostUserSetCheck(12, true)); });
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 12), (UINT)BST_CHECKED);
    EXPECT_TRUE(HostUserSetCheck(12, true));  // already ticked: no click
    EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
    HostUserClick(IDOK);  // lands on the dialog itself
  });
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    EXPECT_EQ(IsDlgButtonChecked(dialog, 12), (UINT)BST_CHECKED);
    EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
    SendMessageA(dialog, DM_SETDEFID, 12, 0);
    HostUserKey(VK_RETURN);  // the default button now: the checkbox
  });
  HostAtIdle([] {
    EXPECT_EQ(IsDlgButtonChecked(HostActiveDialog(), 12), (UINT)BST_CHECKED);
    EnableWindow(GetDlgItem(HostActiveDialog(), IDCANCEL), FALSE);
    HostUserClose();  // refused while Cancel is disabled
  });
  HostAtIdle([] {
    EnableWindow(GetDlgItem(HostActiveDialog(), IDCANCEL), TRUE);
    HostUserKey(VK_ESCAPE);
  });
  EXPECT_EQ(RunTestDialog(bytes), IDCANCEL + 40);
  std::vector<WPARAM> commands;
  int clicks_on_dialog = 0;
  for (const Seen& s : seen) {
    if (s.msg == WM_COMMAND) commands.push_back(s.wparam);
    if (s.msg == WM_LBUTTONDOWN) clicks_on_dialog++;
  }
  // 12 comes from the first tick and from Enter on the default button, IDCANCEL from Escape; the
  // refused close and the already ticked box add none, and the click on the disabled OK reaches
  // the dialog as one WM_LBUTTONDOWN.
  EXPECT_EQ(commands, (std::vector<WPARAM>{12, 12, IDCANCEL}));
  EXPECT_EQ(clicks_on_dialog, 1);
}

// EM_LIMITTEXT caps typing at 5 characters, so "abcdefgh" leaves "abcde"; a 4-byte buffer then
// gets 3 characters and a terminator, and the call returns 3.
TEST_F(HostWindows, EditTextLimitAndTextCopies) {
  std::vector<uint8_t> bytes = TestTemplate();
  HostAtIdle([] {
    HWND dialog = HostActiveDialog();
    SendDlgItemMessageA(dialog, 11, EM_LIMITTEXT, 5, 0);
    EXPECT_TRUE(HostUserType(11, "abcdefgh"));
    char text[4];
    EXPECT_EQ(GetDlgItemTextA(dialog, 11, text, sizeof text), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(HostControlOf(dialog, 11).text, "abcde");
    SetDlgItemTextA(dialog, 11, "longer than the limit");  // the limit binds typing only
    EXPECT_EQ(HostControlOf(dialog, 11).text, "longer than the limit");
    EXPECT_FALSE(HostUserType(10, "x"));  // not an edit control
    // An id with no control gives 0.
    EXPECT_EQ(GetDlgItemTextA(dialog, 99, text, sizeof text), 0u);
    HostUserClose();
  });
  RunTestDialog(bytes);
}

// With Cancel disabled the idle user's close is refused; the host logs "dialog stuck" and ends the
// run with -1.
TEST_F(HostWindows, IdleDialogIsClosedThenEnded) {
  std::vector<uint8_t> bytes = TestTemplate();
  HostAtIdle([] { EnableWindow(GetDlgItem(HostActiveDialog(), IDCANCEL), FALSE); });
  EXPECT_EQ(RunTestDialog(bytes), -1);
  const std::vector<std::string>& calls = HostCallLog();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "dialog stuck"), calls.end());
}

// A height of -8 asks for an 8-pixel character height, which the text extent returns; the host
// counts live fonts and DCs, both 0 once everything is deleted.
TEST_F(HostWindows, FontsAndDeviceContexts) {
  HDC display = CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(GetDeviceCaps(display, LOGPIXELSY), 96);
  LOGFONTA description{};
  description.lfHeight = -8;
  HFONT font = CreateFontIndirectA(&description);
  HGDIOBJ stock = SelectObject(display, font);
  ASSERT_NE(stock, nullptr);
  // A font selected into a DC cannot be deleted until the stock object is selected back.
  EXPECT_FALSE(DeleteObject(font));  // still selected
  SIZE extent;
  EXPECT_TRUE(GetTextExtentPoint32A(display, "X", 1, &extent));
  EXPECT_EQ(extent.cy, 8);
  // SelectObject returns the object it replaced, here the font.
  EXPECT_EQ(SelectObject(display, stock), font);
  EXPECT_TRUE(DeleteObject(font));
  EXPECT_EQ(HostLiveFonts(), 0);
  EXPECT_TRUE(DeleteDC(display));
  EXPECT_EQ(HostLiveDcs(), 0);
}

}  // namespace
