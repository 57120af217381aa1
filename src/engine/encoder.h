// The "-lh1-" encoder: LZSS with a binary-tree match finder over the adaptive model.
#pragma once
#include <cstdint>
#include <cstdio>

// Compresses the source to its end into output. size (greater than 0) scales the progress
// display; *original gets the bytes read after the line-end conversion, *packed the bytes
// written. A source that yields no byte at all (it shrank after its size was taken) writes
// nothing: both sizes are 0 and the result is 0, so the caller stores the file instead.
uint16_t freeze_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                       const char* name);
// The coding loop over the source installed by freeze_member; writes nothing when
// expected_size is 0 or the source is empty.
void encode_lh1();
