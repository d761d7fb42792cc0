// The main dialog: commands, the unzip run, the message pump.
#pragma once
#include "platform/platform.h"

#define ID_INTRO 101
#define ID_OVERWRITE 102
#define ID_EMPTY_STATIC 103
#define ID_HELP 104
#define ID_FOLDER_LABEL 105
#define ID_FOLDER 106
#define ID_STATUS 109
#define ID_HIDDEN_CHECKBOX 111
#define ID_ABOUT 112
#define ID_RUN_ARCHIVER 113
#define ID_BROWSE 115
#define ID_METER 201
#define PROGRESS_TIMER_ID 69
#define PROGRESS_TIMER_MS 500

extern HWND main_dialog;
extern bool meter_visible;
// The dialog's meter, found once at the start of each run: under Wine every
// look-up of a dialog item lists the dialog's children through the server.
extern HWND meter_window;
extern UINT_PTR progress_timer;

INT_PTR CALLBACK MainDialogProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
int RunUnzip();
// Runs the message pump; true when the user confirmed the abort question.
bool CheckForAbort();
void ShowHelp();
// Gives a dialog the double-byte font, if there is one, and centres it on the
// screen without resizing or activating it.
void PrepareDialog(HWND window);
