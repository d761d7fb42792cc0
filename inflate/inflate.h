// The deflate block decoder.
#pragma once
#include "platform/platform.h"

// The bit buffer is a machine word: 64 bits on the host, 32 on the stub.
// ARKIVO_NARROW_BIT_BUFFER gives the host the stub's width, for tests.
#ifdef ARKIVO_NARROW_BIT_BUFFER
typedef uint32_t BitBuffer;
#else
typedef uintptr_t BitBuffer;
#endif

extern uint16_t window_pos;
extern BitBuffer bit_buffer;
extern uint16_t bit_count;
extern uint16_t byte_cell;

// 0: decoded to the last block; 1 or 2: stopped on bad data.
int InflateStream();
