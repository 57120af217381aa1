// The record behind the public BitJoiner handle: the static-Huffman encoder keeps one inside
// its own record, a second program makes one with bit_joiner_new.
#pragma once
#include <cstdint>

#include "engine/pemrix_engine.h"

namespace pemrix {

constexpr int BIT_JOINER_BYTES = 1 << 16;

struct BitJoiner {
    ByteSink sink;
    CodecStatus status;  // CODEC_WRITE_ERROR once the sink failed (later bits are dropped)
    int64_t produced;    // bytes given to the sink; after finish_bit_joiner, the packed size
    uint8_t partial;     // the bits of a byte begun, from the top
    int partial_bits;
    int32_t fill;
    uint8_t buffer[BIT_JOINER_BYTES];
};

}  // namespace pemrix
