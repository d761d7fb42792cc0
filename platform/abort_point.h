// A saved execution context with a non-local jump back to it.
// Arming returns 0; a later jump returns there again with the jump's code.
#pragma once
#ifdef _WIN32
// GCC's builtin pair needs no library. The structured-exception chain at
// fs:[0] is saved with the context and restored after a jump, so that a jump
// out of a window procedure does not leave the chain pointing at dead frames.
struct AbortPoint {
  void* context[5];
  void* exception_chain;
  int code;
  AbortPoint* previous;
};
static inline void* ReadExceptionChain() {
  void* p;
  __asm__ volatile("movl %%fs:0, %0" : "=r"(p));
  return p;
}
static inline void WriteExceptionChain(void* p) {
  __asm__ volatile("movl %0, %%fs:0" : : "r"(p) : "memory");
}
#define ARM_ABORT_POINT(ap)                                              \
  ((ap).previous = active_abort_point, active_abort_point = &(ap),     \
   (ap).exception_chain = ReadExceptionChain(),                         \
   __builtin_setjmp((ap).context)                                       \
       ? (WriteExceptionChain((ap).exception_chain), (ap).code)        \
       : 0)
#define ABORT_POINT_JUMP(ap) __builtin_longjmp((ap)->context, 1)
#else
#include <setjmp.h>
// The host uses the C library's pair, which the sanitizers understand.
struct AbortPoint {
  jmp_buf context;
  int code;
  AbortPoint* previous;
};
#define ARM_ABORT_POINT(ap)                                              \
  ((ap).previous = active_abort_point, active_abort_point = &(ap),     \
   setjmp((ap).context) ? (ap).code : 0)
#define ABORT_POINT_JUMP(ap) longjmp((ap)->context, 1)
#endif

// The active abort point: start-up's, or the unzip run's in front of it.
extern AbortPoint* active_abort_point;

// Jumps to the active abort point with `code` (1 or 2). Never returns.
[[noreturn]] void JumpToAbortPoint(int code);
// Makes the abort point armed before `ap` the active one again.
void DisarmAbortPoint(AbortPoint& ap);
