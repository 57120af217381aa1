// Stored data ("-lh0-", "-lz4-") and plain copies: chunked, with the CRC and the line-end
// conversion of text mode.
#pragma once
#include <cstdint>

#include "engine/codec_io.h"

namespace pemrix {

constexpr int COPY_CHUNK = 16384;

struct StoredCopy {
    alignas(64) uint8_t chunk[COPY_CHUNK];
};

}  // namespace pemrix
