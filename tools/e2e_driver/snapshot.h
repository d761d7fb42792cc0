// What the hook library sees inside the self-extractor when its main dialog
// has been initialised, and what the driver asks it to do there, shared
// through a named mapping.
#pragma once
#include <windows.h>

#define SNAPSHOT_NAME_FORMAT "arkivo-e2e-dialog-%lu"  // the self-extractor's process id
#define SNAPSHOT_TEXT_SIZE 1024

struct DialogSnapshot {
  volatile LONG ready;  // set last, when the rest is written
  DWORD dialog;         // the main dialog's handle
  LONG unzip_posted;    // the dialog posted Unzip to itself: an unattended run
  volatile LONG click_during_run;  // set by the driver; the hook clears it when it clicks
  volatile LONG unzip_returned;    // an unattended run's posted Unzip has been handled
  volatile LONG browse_selected;   // the hook selected browse_folder in the folder browser
  LONG shift;                      // set by the driver: Shift is down for the main dialog's commands
  char browse_folder[MAX_PATH];    // set by the driver before Browse; empty: none
  char caption[SNAPSHOT_TEXT_SIZE];
  char intro[SNAPSHOT_TEXT_SIZE];
  char folder[SNAPSHOT_TEXT_SIZE];
};
