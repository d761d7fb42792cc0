// The progress meter: its words, its two-part painting and UpdateMeter.
#include <gtest/gtest.h>

#include <vector>

#include "archive/state.h"
#include "dialog_template.h"
#include "inflate_support.h"
#include "platform/host/host.h"
#include "startup/image.h"
#include "ui/main_dialog.h"
#include "ui/meter.h"

namespace {

// The colours expected for the done part; the rest is painted with the two swapped.
const COLORREF kHighlight = RGB(0, 0, 128), kHighlightText = RGB(255, 255, 255);

class Meter : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registering the meter class makes "meter" windows creatable. output_name supplies the file
    // name shown in the meter's text.
    SetUpExtractionState();  // with the message table
    ASSERT_NE(RegisterMeterClass(nullptr), 0);
    CopyText(output_name, "C:\\Out\\docs\\readme.txt", MEMBER_PATH_SIZE);
    main_dialog = nullptr;
    meter_visible = false;
  }
  void TearDown() override {
    // Resets the globals that UpdateMeter reads, so later tests start hidden and at zero.
    main_dialog = nullptr;
    meter_visible = false;
    bytes_written = 0;
  }
  // A bordered meter with a client area of 200 x 17 pixels.
  HWND MakeMeter() {
    // A one-pixel border on each side takes 202 x 19 down to a 200 x 17 client area.
    return HostCreateWindow("meter", "", WS_VISIBLE | WS_BORDER, 10, 10, 202, 19, nullptr, ID_METER);
  }
};

TEST_F(Meter, StartsAtHalfOfAHundredAndActsAsAStatic) {
  HWND meter = MakeMeter();
  ASSERT_NE(meter, nullptr);
  EXPECT_EQ(SendMessageA(meter, METER_GETRANGE, 0, 0), 100);
  EXPECT_EQ(SendMessageA(meter, METER_GETPOS, 0, 0), 50);
  EXPECT_EQ(SendMessageA(meter, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  // Only the low word is kept. 65536 + 30 gives a position of 30, and a range of 0x10064 gives
  // 0x64, which is 100.
  SendMessageA(meter, METER_SETPOS, 65536 + 30, 0);
  SendMessageA(meter, METER_SETRANGE, 0x10064, 0);
  EXPECT_EQ(SendMessageA(meter, METER_GETPOS, 0, 0), 30);
  EXPECT_EQ(SendMessageA(meter, METER_GETRANGE, 0, 0), 100);
}

TEST_F(Meter, PaintsTheDonePartAndTheRestInSwappedColours) {
  const struct {
    WPARAM range, position;
    int done;
  } cases[] = {{0, 50, 0}, {100, 50, 100}, {100, 100, 200}, {100, 150, 300}, {3, 1, 66}};
  HWND meter = MakeMeter();
  for (const auto& c : cases) {
    // The position is set before the paint record is cleared, so only the repaint from
    // METER_SETRANGE is counted.
    SendMessageA(meter, METER_SETPOS, c.position, 0);
    HostClearPaintRecord();
    SendMessageA(meter, METER_SETRANGE, c.range, 0);  // repaints at once
    const std::vector<HostTextOut>& outs = HostTextOuts();
    ASSERT_EQ(outs.size(), 2u) << c.range << "/" << c.position;
    const HostTextOut &done = outs[0], &rest = outs[1];
    for (const HostTextOut& out : outs) {
      EXPECT_EQ(out.text, "Unzipping readme.txt");
      // The text is centred at 200 / 2 = 100, and y = (17 - 8) >> 2 = 2.
      EXPECT_EQ(out.x, 100);
      EXPECT_EQ(out.y, (17 - 8) >> 2);
      EXPECT_EQ(out.options, (UINT)(ETO_CLIPPED | ETO_OPAQUE));
      EXPECT_EQ(out.align, (UINT)(TA_CENTER | TA_TOP));
      EXPECT_EQ(out.font_face, "MS Sans Serif");
      EXPECT_EQ(out.font_height, -8);
      EXPECT_EQ(out.id, ID_METER);
    }
    EXPECT_EQ(done.rect.left, 0);
    EXPECT_EQ(done.rect.right, c.done) << c.range << "/" << c.position;
    EXPECT_EQ(done.rect.bottom, 17);
    EXPECT_EQ(done.text_color, kHighlightText);
    EXPECT_EQ(done.back_color, kHighlight);
    EXPECT_EQ(rest.rect.left, c.done);
    EXPECT_EQ(rest.rect.right, 200);
    EXPECT_EQ(rest.text_color, kHighlight);
    EXPECT_EQ(rest.back_color, kHighlightText);
  }
  EXPECT_EQ(HostLiveFonts(), 0);  // made and deleted at each paint
  EXPECT_EQ(HostLiveDcs(), 0);
}

TEST_F(Meter, WithoutATextHeightOnlyTheRestIsPainted) {
  HWND meter = MakeMeter();
  // With text measurement failing and output_name empty, position 40 of the default range 100
  // gives 80 pixels. Only the rest, from x = 80, is drawn.
  HostFailTextMeasure(true);
  output_name[0] = 0;
  HostClearPaintRecord();
  SendMessageA(meter, METER_SETPOS, 40, 0);
  ASSERT_EQ(HostTextOuts().size(), 1u);
  EXPECT_EQ(HostTextOuts()[0].rect.left, 80);
  EXPECT_EQ(HostTextOuts()[0].text, "Unzipping ");
}

// Returns TRUE only for WM_INITDIALOG; every other message is left to the dialog's default
// handling.
INT_PTR CALLBACK PlainDialogProc(HWND, UINT msg, WPARAM, LPARAM) { return msg == WM_INITDIALOG; }

TEST_F(Meter, UpdateMeterSendsThePercentageOnlyWhileShowing) {
  // A minimal dialog with a status line and the meter, so the meter runs inside a real dialog.
  std::vector<uint8_t> block = TemplateBlock(BuildDialogTemplate(
      0x90C800C4, 0, 0, 230, 114, "", 8, "MS Sans Serif",
      {{ID_STATUS, "static", "", 0x50020081, 0, 101, 230, 8},
       {ID_METER, "meter", "", 0x50800000, 6, 98, 218, 12}}));
  // 25001984 of 100000000 is 25.001984 percent, and the check expects position 25.
  build_parameters.total_size = 100000000;
  bytes_written = 25001984;
  // The lambda runs once the modal dialog below is idle, with the dialog already created.
  HostAtIdle([] {
    main_dialog = HostActiveDialog();
    HWND meter = GetDlgItem(main_dialog, ID_METER);
    meter_window = meter;  // as the start of a run finds it
    int shown_paints = HostPaintCount(meter);
    // While hidden, UpdateMeter leaves the position at its creation value of 50, and METER_SETPOS
    // causes no paint.
    ShowWindow(meter, SW_HIDE);
    UpdateMeter();
    EXPECT_EQ(SendMessageA(meter, METER_GETPOS, 0, 0), 50);  // untouched since creation
    SendMessageA(meter, METER_SETPOS, 7, 0);
    EXPECT_EQ(HostPaintCount(meter), shown_paints);  // hidden: not painted
    ShowWindow(meter, SW_SHOW);
    // UpdateMeter sends the position only once meter_visible is also set.
    meter_visible = true;
    int paints = HostPaintCount(meter);
    UpdateMeter();
    EXPECT_EQ(SendMessageA(meter, METER_GETPOS, 0, 0), 25);
    EXPECT_GT(HostPaintCount(meter), paints);
  });
  DialogBoxIndirectParamA(nullptr, reinterpret_cast<LPCDLGTEMPLATEA>(block.data()), nullptr,
                          PlainDialogProc, 0);
}

}  // namespace
