// The "-lh1-" encoder: LZSS with a binary-tree match finder over the adaptive model. Its
// whole state is one record that the caller owns; each call starts it afresh.
#pragma once
#include <cstdint>

#include "engine/bit_stream.h"
#include "engine/codec_io.h"
#include "engine/match_finder.h"
#include "engine/model.h"
#include "engine/source_reader.h"
#include "engine/token_ring.h"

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

// Compresses the source to its end. consumed is the original size (the bytes read, after
// the line-end conversion), produced the packed size, crc that of the bytes read. A source
// that yields no byte at all writes nothing. A read or write error stops the coding and
// comes back as the status; what was written is then of no use.
//
// With request.threads of 2 or more, a long source (from PIPELINE_FROM bytes on) is coded in
// two stages on two threads: this thread reads the source, finds the matches and reports
// progress, a second one runs the model and calls the sink (never both at once: the sink's
// calls follow each other, and the last has returned when lh1_encode does). The bytes
// written are the same as on one thread.
constexpr int64_t PIPELINE_FROM = 128 * 1024;
CodecResult lh1_encode(Lh1Encoder& coder, const EncodeRequest& request);
