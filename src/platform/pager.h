// A stream that feeds a pager program, and its close after which the pager has finished.
#pragma once
#include <cstdint>
#include <cstdio>

FILE* pipe_open(const char* command, const char* mode);
int16_t pipe_close(FILE* stream);
