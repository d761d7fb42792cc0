// The stub built into the builder, so that the builder needs nothing beside
// it. The build names the stub's file in ARKIVO_EMBEDDED_STUB; a build
// without the cross-built stub has none and needs --stub.
#include "tools/sfx_build/builder.h"

#ifdef ARKIVO_EMBEDDED_STUB
#define ARKIVO_TEXT(x) #x
#define ARKIVO_STRING(x) ARKIVO_TEXT(x)
#if defined(_WIN32) && !defined(_WIN64)
#define ARKIVO_LABEL(name) "_" #name
#else
#define ARKIVO_LABEL(name) #name
#endif
// COFF has no section stack: back to .text, where the compiler left off.
#ifdef _WIN32
#define ARKIVO_CONSTANTS ".section .rdata,\"dr\"\n"
#define ARKIVO_BACK ".text\n"
#else
#define ARKIVO_CONSTANTS ".section .rodata\n"
#define ARKIVO_BACK ".previous\n"
#endif
asm(ARKIVO_CONSTANTS
    ".balign 16\n"
    ".globl " ARKIVO_LABEL(arkivo_stub_begin) "\n"
    ARKIVO_LABEL(arkivo_stub_begin) ":\n"
    ".incbin " ARKIVO_STRING(ARKIVO_EMBEDDED_STUB) "\n"
    ".globl " ARKIVO_LABEL(arkivo_stub_end) "\n"
    ARKIVO_LABEL(arkivo_stub_end) ":\n"
    ARKIVO_BACK);
extern "C" const uint8_t arkivo_stub_begin[], arkivo_stub_end[];

Bytes EmbeddedStub() { return Bytes(arkivo_stub_begin, arkivo_stub_end); }
#else
Bytes EmbeddedStub() { return {}; }
#endif
