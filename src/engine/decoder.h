// Decoders of "-lh1-" and "-lz5-" member data.
#pragma once
#include <cstdint>
#include <cstdio>

uint16_t melt_lh1(FILE* archive, FILE* output, int32_t original_size, const char* name);
void decode_lh1();
uint16_t melt_lz5(FILE* archive, FILE* output, int32_t original_size, const char* name);
void decode_lz5();
void init_lz5_window();
