// The window shared by the encoder and both decoders (they never run at the same time),
// and the size of the member being coded.
#pragma once
#include <cstdint>

// 4096 ring bytes, 59 mirror bytes, and padding so that 8-byte loads near the end stay inside.
constexpr int WINDOW_BUFFER_SIZE = 4096 + 60 - 1 + 64;
extern uint8_t window[WINDOW_BUFFER_SIZE];

// The member's original size as handed to an entry point (the encoder: the file's size).
extern int32_t expected_size;
