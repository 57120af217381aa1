// The window shared by the encoder and both decoders (they never run at the same time).
#pragma once
#include <cstdint>

// 4096 ring bytes, 59 mirror bytes, and padding so that 8-byte loads near the end stay inside.
constexpr int WINDOW_BUFFER_SIZE = 4096 + 60 - 1 + 64;
extern uint8_t window[WINDOW_BUFFER_SIZE];
