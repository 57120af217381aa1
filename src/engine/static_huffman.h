// The decoder of "-lh4-", "-lh5-", "-lh6-" and "-lh7-" member data: LZ77 over a window of 4 to
// 64 KiB, coded in blocks with static canonical Huffman codes. The four methods differ only
// in the window size and the two constants of the position code, given as parameters.
#pragma once
#include <cstdint>

#include "engine/codec_io.h"
#include "engine/decoded_output.h"
#include "engine/huffman_table.h"

namespace pemrix {

struct StaticHuffmanParams {
    char method_id[6];   // "-lh5-" and a terminator
    int window_bits;     // the window is 1 << window_bits bytes (12 to 16)
    int position_codes;  // NP: symbols of the position alphabet
    int position_bits;   // PBIT: bits of the position code's length count
};

constexpr int SH_WINDOW_MAX = 1 << 16;
constexpr int SH_MATCH_MAX = 256;
constexpr int SH_CHAR_CODES = 510;     // NC: 256 literals and 254 match lengths
constexpr int SH_LENGTH_CODES = 19;    // NT: the alphabet of the code lengths
constexpr int SH_POSITION_CODES_MAX = 17;
// Decoded bytes collected behind the history before they go to the sink.
constexpr int SH_OUTPUT_BLOCK = 1 << 18;
constexpr int SH_INPUT_BUFFER = 1 << 14;
// Zero bytes supplied past the end of the data before decoding is taken as damaged: the
// bit reader looks up to eight bytes ahead, and valid data never consumes any of them.
constexpr int SH_INPUT_PAD = 16;

// The whole state of one decoding (about 390 KB: a caller makes it once and reuses it for
// every member). static_huffman_decode resets what it uses.
struct StaticHuffmanDecoder {
    // History (one window), then the block of output; the slack holds the end of a match
    // that starts near the block's end, copied eight bytes at a time.
    alignas(64) uint8_t buffer[SH_WINDOW_MAX + SH_OUTPUT_BLOCK + SH_MATCH_MAX + 16];
    alignas(64) uint8_t input[SH_INPUT_BUFFER + SH_INPUT_PAD + 8];
    DecodedOutput output;
    HuffmanTable<SH_CHAR_CODES, 12> char_table;
    HuffmanTable<SH_POSITION_CODES_MAX, 10> position_table;
    HuffmanTable<SH_LENGTH_CODES, 10> length_table;
    uint8_t char_lengths[SH_CHAR_CODES];
    uint8_t position_lengths[SH_POSITION_CODES_MAX];
    uint8_t length_lengths[SH_LENGTH_CODES];
};

}  // namespace pemrix
