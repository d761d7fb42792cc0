// Checks the stub's own runtime under Wine, built exactly like the stub (no C
// runtime, same flags): the memory routines, the bounded texts, the stack
// probe that large frames call, and the abort point jumping out of window
// procedures. Exits with 0, or with the number of the first failed check.
#include "platform/platform.h"

AbortPoint* active_abort_point;

void JumpToAbortPoint(int code) {
  AbortPoint* ap = active_abort_point;
  ap->code = code;
  ABORT_POINT_JUMP(ap);
}

void DisarmAbortPoint(AbortPoint& ap) { active_abort_point = ap.previous; }

static int failed;
static void Check(bool ok, int number) {
  if (!ok && !failed) failed = number;
}

static bool SameText(const char* a, const char* b) {
  return TextLength(a) == TextLength(b) && CompareMemoryBytes(a, b, TextLength(a)) == 0;
}

// ---- memory routines and texts (1..19)

static void CheckMemory() {
  static uint8_t a[64], b[64];
  for (int i = 0; i < 64; i++) a[i] = (uint8_t)i;
  CopyMemoryBytes(b, a, 64);
  Check(CompareMemoryBytes(a, b, 64) == 0, 1);
  b[63] = 0xFF;
  Check(CompareMemoryBytes(a, b, 64) == 1, 2);
  Check(memcmp(a, b, 64) < 0 && memcmp(b, a, 64) > 0, 3);
  FillMemoryBytes(b, 0x5A, 7);
  Check(b[0] == 0x5A && b[6] == 0x5A && b[7] == 7, 4);
  // Overlapping moves in both directions.
  memmove(a + 1, a, 10);
  Check(a[1] == 0 && a[10] == 9 && a[11] == 11, 5);
  memmove(a, a + 1, 10);
  Check(a[0] == 0 && a[9] == 9 && a[10] == 9, 6);
  Check(CompareMemoryBytes(a, b, 0) == 0, 7);
}

static void CheckTexts() {
  char small[8];
  Check(CopyText(small, "abcdefghij", sizeof small) == 7 && SameText(small, "abcdefg"), 10);
  CopyText(small, "abc", sizeof small);
  Check(AppendText(small, "defghij", sizeof small) == 7 && SameText(small, "abcdefg"), 11);
  char line[64];
  FormatText(line, sizeof line, "%s=%d [%08lx]", "n", -42, 0xBEEFul);
  Check(SameText(line, "n=-42 [0000beef]"), 12);
  // Cut at capacity - 1, never past it.
  char cut[6] = {1, 1, 1, 1, 1, 1};
  Check(FormatText(cut, 5, "%s", "123456789") == 4 && SameText(cut, "1234") && cut[5] == 1, 13);
  // A long format is cut where wvsprintfA stops: 1023 characters and the NUL.
  static char big[1500];
  static char path[300];
  FillMemoryBytes(path, 'p', 299);
  FormatText(big, sizeof big, "%s%s%s%s%s", path, path, path, path, path);
  Check(TextLength(big) == 1023, 14);
}

// ---- stack probe (20..29)

// Registers and the stack pointer come back unchanged from the probe.
static void CheckProbeRegisters() {
  uint32_t eax_out, ecx_out, edx_out, esp_before, esp_after;
  __asm__ volatile(
      "movl %%esp, %3\n"
      "movl $0x2345, %%eax\n"
      "movl $0x1111, %%ecx\n"
      "movl $0x2222, %%edx\n"
      "call ___chkstk_ms\n"
      "movl %%esp, %4\n"
      : "=a"(eax_out), "=c"(ecx_out), "=d"(edx_out), "=m"(esp_before), "=m"(esp_after)
      :
      : "memory");
  Check(eax_out == 0x2345 && ecx_out == 0x1111 && edx_out == 0x2222, 20);
  Check(esp_before == esp_after, 21);
}

#define PRIVATE_STACK_SIZE (64 * 1024)
#define LARGE_FRAME_SIZE (40 * 1024)

// A frame of 40 KB that writes only its lowest byte: every page between the
// caller's stack pointer and that byte is touched only by the probe.
__attribute__((noinline)) static void LargeFrame() {
  volatile char buffer[LARGE_FRAME_SIZE];
  buffer[0] = 1;
  (void)buffer[0];
}

__attribute__((noinline)) static void RunOnStack(void* top, void (*function)()) {
  __asm__ volatile(
      "movl %%esp, %%esi\n"
      "movl %0, %%esp\n"
      "call *%1\n"
      "movl %%esi, %%esp\n"
      :
      : "r"(top), "r"(function)
      : "eax", "ecx", "edx", "esi", "memory");
}

// The large frame runs on a stack of our own whose writes are watched: the
// probe must have written every page the frame spans.
static void CheckProbeCoversFrame() {
  uint8_t* stack = static_cast<uint8_t*>(VirtualAlloc(
      nullptr, PRIVATE_STACK_SIZE, MEM_RESERVE | MEM_COMMIT | MEM_WRITE_WATCH, PAGE_READWRITE));
  Check(stack != nullptr, 22);
  if (!stack) return;
  ResetWriteWatch(stack, PRIVATE_STACK_SIZE);
  RunOnStack(stack + PRIVATE_STACK_SIZE, LargeFrame);
  void* pages[PRIVATE_STACK_SIZE / 4096];
  ULONG_PTR count = PRIVATE_STACK_SIZE / 4096;
  ULONG page_size = 0;
  Check(GetWriteWatch(0, stack, PRIVATE_STACK_SIZE, pages, &count, &page_size) == 0, 23);
  uint8_t* lowest = stack + PRIVATE_STACK_SIZE;
  for (ULONG_PTR i = 0; i < count; i++)
    if (static_cast<uint8_t*>(pages[i]) < lowest) lowest = static_cast<uint8_t*>(pages[i]);
  // Written pages form one run from the top down past the whole frame.
  size_t spanned = (size_t)(stack + PRIVATE_STACK_SIZE - lowest);
  Check(page_size == 4096 && spanned >= LARGE_FRAME_SIZE && count * 4096 == spanned, 24);
  VirtualFree(stack, 0, MEM_RELEASE);
}

// ---- abort points (30..49)

static AbortPoint outer_point;

// Windows' user32 runs window procedures under exception frames of its own
// (Wine does not on these paths): one is registered here in the procedure,
// as the system would, so that the jump abandons a live frame on fs:[0].
struct ExceptionRegistration {
  ExceptionRegistration* next;
  void* handler;
};
static bool stale_handler_called;
static EXCEPTION_DISPOSITION __cdecl SystemFrameHandler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
  stale_handler_called = true;
  return ExceptionContinueSearch;
}

[[noreturn]] static void JumpUnderSystemFrame(int code) {
  ExceptionRegistration frame = {static_cast<ExceptionRegistration*>(ReadExceptionChain()),
                                 reinterpret_cast<void*>(SystemFrameHandler)};
  WriteExceptionChain(&frame);
  JumpToAbortPoint(code);
}

static LRESULT CALLBACK JumpingWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_USER) JumpUnderSystemFrame((int)wparam);
  return DefWindowProcA(window, message, wparam, lparam);
}

static INT_PTR CALLBACK JumpingDialogProc(HWND, UINT message, WPARAM, LPARAM) {
  if (message == WM_INITDIALOG) JumpUnderSystemFrame(2);
  return FALSE;
}

// An exception raised and handled inside the system after a jump: it walks
// the fs:[0] chain, which must not point at abandoned frames.
static bool ExceptionsStillWork() {
  return IsBadReadPtr(reinterpret_cast<void*>(16), 4) != 0 &&
         IsBadWritePtr(reinterpret_cast<void*>(16), 4) != 0;
}

static void CheckJumpFromWindowProcedure() {
  WNDCLASSA wc;
  FillMemoryBytes(&wc, 0, sizeof wc);
  wc.lpfnWndProc = JumpingWindowProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "ArkivoJumpCheck";
  Check(RegisterClassA(&wc) != 0, 30);
  HWND window = CreateWindowExA(0, "ArkivoJumpCheck", "", WS_POPUP, 0, 0, 10, 10, nullptr,
                                nullptr, wc.hInstance, nullptr);
  Check(window != nullptr, 31);
  void* chain_before = ReadExceptionChain();
  int code = ARM_ABORT_POINT(outer_point);
  if (code == 0) {
    SendMessageA(window, WM_USER, 2, 0);
    Check(false, 32);  // the jump never comes back here
  }
  Check(code == 2, 33);
  Check(ReadExceptionChain() == chain_before, 34);
  Check(ExceptionsStillWork() && !stale_handler_called, 35);
  DisarmAbortPoint(outer_point);
  DestroyWindow(window);
}

#pragma pack(push, 4)
struct EmptyDialog {
  DLGTEMPLATE header;
  WORD menu, window_class, title;
};
#pragma pack(pop)

// The fatal-error route out of a modal dialog, as from the main dialog.
static void CheckJumpFromDialog() {
  static EmptyDialog dialog;
  dialog.header.style = WS_POPUP | DS_MODALFRAME;
  dialog.header.cx = 50;
  dialog.header.cy = 20;
  void* chain_before = ReadExceptionChain();
  int code = ARM_ABORT_POINT(outer_point);
  if (code == 0) {
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr), &dialog.header, nullptr,
                            JumpingDialogProc, 0);
    Check(false, 40);
  }
  Check(code == 2, 41);
  Check(ReadExceptionChain() == chain_before, 42);
  Check(ExceptionsStillWork() && !stale_handler_called, 43);
  DisarmAbortPoint(outer_point);
}

// A run's abort point in front of start-up's: a jump goes to the newest,
// and after disarming to the one before.
static AbortPoint run_point;
static int nested_stage;
static void CheckNestedPoints() {
  int outer = ARM_ABORT_POINT(outer_point);
  if (outer != 0) {
    Check(outer == 2 && nested_stage == 2, 45);
    DisarmAbortPoint(outer_point);
    return;
  }
  int inner = ARM_ABORT_POINT(run_point);
  if (inner == 0) {
    nested_stage = 1;
    JumpToAbortPoint(1);
  }
  Check(inner == 1 && nested_stage == 1, 46);
  DisarmAbortPoint(run_point);
  Check(active_abort_point == &outer_point, 47);
  nested_stage = 2;
  JumpToAbortPoint(2);
}

extern "C" void WINAPI CheckEntry() {
  CheckMemory();
  CheckTexts();
  CheckProbeRegisters();
  CheckProbeCoversFrame();
  CheckJumpFromWindowProcedure();
  CheckJumpFromDialog();
  CheckNestedPoints();
  Check(active_abort_point == nullptr, 48);
  ExitProcess((UINT)failed);
}
