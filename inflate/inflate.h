// The deflate block decoder.
#pragma once
#include "platform/platform.h"

extern uint16_t window_pos;
extern uint32_t bit_buffer;
extern uint16_t bit_count;
extern uint16_t byte_cell;

// 0: decoded to the last block; 1 or 2: stopped on bad data.
int InflateStream();
