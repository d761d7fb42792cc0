// The small runtime beneath the program: memory routines and bounded text copies.
// On win32 these are ours (no C runtime); on the host they map to the C library.
#pragma once
#include <stddef.h>
#include <stdint.h>

void CopyMemoryBytes(void* dest, const void* src, size_t n);
void FillMemoryBytes(void* dest, int value, size_t n);
// 0 when equal, 1 when not.
int CompareMemoryBytes(const void* a, const void* b, size_t n);
size_t TextLength(const char* s);
// Copies at most capacity-1 bytes of src and a NUL; returns the length copied.
size_t CopyText(char* dest, const char* src, size_t capacity);
// Appends src to dest, keeping the total within capacity (NUL included).
size_t AppendText(char* dest, const char* src, size_t capacity);
// wsprintfA into a buffer of `capacity` bytes: formats into a 1024-byte
// scratch (the most wsprintfA writes) and copies what fits, cut at capacity-1.
int FormatText(char* dest, size_t capacity, const char* format, ...);
