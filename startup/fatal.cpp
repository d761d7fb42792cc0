// The one route of failures: a message box, then the jump to the abort point.
#include "startup/image.h"
#include "startup/startup.h"
#include "ui/main_dialog.h"

AbortPoint* active_abort_point;
int exit_status;

const char header_corrupt_text[] =
    "Arkivo Self-Extractor header corrupt.  Possible cause:  bad disk or file transfer error";

void NoteExitStatus(int status) {
  if (status > exit_status) exit_status = status;
}

void JumpToAbortPoint(int code) {
  AbortPoint* ap = active_abort_point;
  ap->code = code;
  ABORT_POINT_JUMP(ap);
}

void DisarmAbortPoint(AbortPoint& ap) { active_abort_point = ap.previous; }

void FatalError(const char* text) {
  NoteExitStatus(EXIT_FAILED);
  MessageBoxA(main_dialog, text, PRODUCT_TITLE, MB_OK | MB_ICONERROR);
  JumpToAbortPoint(2);
}

void HeaderCorrupt() { FatalError(header_corrupt_text); }
