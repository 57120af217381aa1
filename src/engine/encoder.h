// The "-lh1-" encoder: LZSS with a binary-tree match finder over the adaptive model. Its
// whole state is one record that the caller owns; each call starts it afresh.
#pragma once
#include <cstdint>

#include "engine/bit_stream.h"
#include "engine/codec_io.h"
#include "engine/match_finder.h"
#include "engine/model.h"
#include "engine/source_reader.h"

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
};

// Compresses the source to its end. consumed is the original size (the bytes read, after
// the line-end conversion), produced the packed size, crc that of the bytes read. A source
// that yields no byte at all writes nothing. A read or write error stops the coding and
// comes back as the status; what was written is then of no use.
CodecResult lh1_encode(Lh1Encoder& coder, const EncodeRequest& request);
