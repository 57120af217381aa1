/*
 * Gives the shared window and member size their single, zero-initialized storage.
 */
#include "engine/window.h"

uint8_t window[WINDOW_BUFFER_SIZE];
int32_t expected_size;
