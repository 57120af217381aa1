// The "-lh1-" encoder: LZSS with a binary-tree match finder over the adaptive model.
#pragma once
#include <cstdint>
#include <cstdio>



uint16_t freeze_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                       const char* name);
void encode_lh1();
