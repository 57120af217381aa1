// Decoders of "-lh1-" and "-lz5-" member data. Each keeps its whole state in its record (the
// handle the library makes); each call starts it afresh. A decoder reads at most the member's packed
// size from its source; a member whose decoding needs more than that (and the few bytes
// past it that a valid stream may look at) is damaged: decoding stops there with
// CODEC_DAMAGED, so a damaged member costs in proportion to its packed size.
#pragma once
#include <cstdint>

#include "engine/bit_stream.h"
#include "engine/codec_io.h"
#include "engine/decoded_output.h"
#include "engine/model.h"
#include "engine/model_steps.h"

namespace pemrix {

// The "-lh1-" decoder's history and the decoded bytes share one flat buffer: 4096 bytes of
// history, then a block of output that is handed on when full.
constexpr int LH1_MELT_BLOCK = 32768;
// Room behind the block for a whole match copied eight bytes at a time.
constexpr int LH1_MELT_SLACK = LOOKAHEAD + 8;

struct Lh1Decoder {
    HuffmanModel model;
    PrefixTable prefixes;
    // The table's entries check themselves against the tree, so those of the member before
    // serve as well as empty ones: the table is cleared only once.
    bool prefixes_cleared = false;
    // The history before the first byte is written once and stays until a member outgrows
    // one block (the last bytes then move in); only after that is it written again.
    bool history_fresh = false;
    BitInput input;
    DecodedOutput output;
    alignas(64) uint8_t flat[WINDOW_SIZE + LH1_MELT_BLOCK + LH1_MELT_SLACK];
};

constexpr int32_t LZ5_RING = 4096;
constexpr int32_t LZ5_OUTPUT_BLOCK = 32768;
constexpr int32_t LZ5_INPUT_BLOCK = 16384;
constexpr int32_t LZ5_GROUP_BYTES = 1 + 8 * 2;  // a flag byte and eight copy items at most

struct Lz5Decoder {
    ByteSource source;
    int64_t remaining;   // packed bytes not yet read from the source
    int64_t past_end;    // bytes taken beyond the packed data (each read as 0xFF)
    CodecStatus status;  // CODEC_READ_ERROR once the source failed
    int32_t input_next;
    int32_t data_end;    // end of the packed bytes in input; 0xFF bytes may follow
    int32_t input_end;
    DecodedOutput output;
    uint8_t input[LZ5_INPUT_BLOCK + LZ5_GROUP_BYTES];
    // The history (LZ5_RING bytes) followed by the block being produced; copies of 8 bytes
    // at a time may write a few bytes beyond the end of a copy, into the slack.
    uint8_t flat[LZ5_RING + LZ5_OUTPUT_BLOCK + 64];
};

}  // namespace pemrix
