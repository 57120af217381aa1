// The "-lh1-" encoder: LZSS with a binary-tree match finder over the adaptive model. Its
// whole state is one record that the caller owns; each call starts it afresh.
#pragma once
#include <cstdint>

#include "engine/bit_stream.h"
#include "engine/codec_io.h"
#include "engine/match_finder.h"
#include "engine/model.h"
#include "engine/source_reader.h"
#include "engine/finder_share.h"

struct Lh1Encoder {
    MatchFinder finder;
    HuffmanModel model;
    BitOutput output;
    SourceReader reader;
    // The bytes taken from the reader for the coding loop: own_block, or a block of
    // share.bytes on two threads.
    uint8_t* block;
    uint8_t own_block[SOURCE_BLOCK];
    int32_t block_next;
    int32_t block_end;
    bool block_done;
    // On two threads: the helper's half of the trees over its own window, and what the two
    // threads share.
    MatchFinder helper;
    FinderShare share;
};

// Compresses the source to its end. consumed is the original size (the bytes read, after
// the line-end conversion), produced the packed size, crc that of the bytes read. A source
// that yields no byte at all writes nothing. A read or write error stops the coding and
// comes back as the status; what was written is then of no use.
//
// With request.threads of 2 or more, a long source (from PIPELINE_FROM bytes on) is coded in
// two threads: the match finder's trees are split between them, and this thread also reads
// the source, chooses and codes the steps, calls the sink and reports progress. The bytes
// written are the same as on one thread.
constexpr int64_t PIPELINE_FROM = 128 * 1024;
CodecResult lh1_encode(Lh1Encoder& coder, const EncodeRequest& request);
