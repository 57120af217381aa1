// Where the decoders put what they produce: every byte is folded into the CRC, then handed
// to the sink, less its CR and 0x1A bytes in text mode.
#pragma once
#include <cstdint>

#include "engine/codec_io.h"

namespace pemrix {

struct DecodedOutput {
    ByteSink sink;
    bool text_mode;
    uint16_t crc;
    CodecStatus status;  // CODEC_WRITE_ERROR once the sink failed (later bytes are dropped)
};

void start_decoded_output(DecodedOutput& out, ByteSink sink, bool text_mode);
void put_decoded_block(DecodedOutput& out, const uint8_t* bytes, int64_t length);

}  // namespace pemrix
