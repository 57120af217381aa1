// The "-lh1-" encoder: LZSS with a binary-tree match finder over the adaptive model. Its
// whole state is one record (the handle the library makes); each call starts it afresh.
#pragma once
#include <cstdint>

#include "engine/bit_stream.h"
#include "engine/codec_io.h"
#include "engine/match_finder.h"
#include "engine/model.h"
#include "engine/source_reader.h"
#include "engine/token_ring.h"

namespace pemrix {

struct Lh1Encoder {
    MatchFinder finder;
    HuffmanModel model;
    BitOutput output;
    SourceReader reader;
    // The bytes taken from the reader for the coding loop.
    uint8_t block[SOURCE_BLOCK];
    int32_t block_next;
    int32_t block_end;
    bool block_done;
    // The tokens between the match finder and the coding stage when they run on two threads.
    TokenRing ring;
};

// When a request allows two threads, the bytes of a source from here on are coded on two.
constexpr int64_t PIPELINE_FROM = 128 * 1024;

}  // namespace pemrix
