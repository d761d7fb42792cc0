// The progress meter control, window class "Meter".
#pragma once
#include "platform/platform.h"

#define METER_SETRANGE (WM_USER + 0)
#define METER_GETRANGE (WM_USER + 1)
#define METER_SETPOS (WM_USER + 2)
#define METER_GETPOS (WM_USER + 3)

ATOM RegisterMeterClass(HINSTANCE instance);
LRESULT CALLBACK MeterWndProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
HFONT SelectMeterFont(HDC dc, HFONT saved, bool create);
// Sends the meter the percentage written, when it is showing, and repaints it
// when that or the member's name has changed since its last paint.
void UpdateMeter();
