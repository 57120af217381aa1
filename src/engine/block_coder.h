// The blocks of the static-Huffman encoder: where a chunk's tokens are cut into blocks (by
// their estimated coded size), and how a block is written: its symbol count, the three
// length lists and its symbols, most significant bit first.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/chunk_parse.h"
#include "engine/code_lengths.h"

namespace pemrix {

// Tokens are cut into blocks at multiples of a segment; a block holds at most 15 segments,
// below the 65535 symbols a block's count can say.
constexpr int BLOCK_SEGMENT = 4096;
constexpr int BLOCK_SEGMENTS_MAX = 15;
constexpr int CHUNK_SEGMENTS_MAX = SH_CHUNK_SIZE / BLOCK_SEGMENT;
constexpr int LENGTH_SYMBOLS = 19;
// The coded size of a chunk is bounded: at most 16 bits a byte for its symbols, and the
// heads of its blocks.
constexpr int BLOCK_HEAD_BYTES_MAX = 2048;
constexpr size_t CHUNK_BITS_BYTES = 2 * (size_t)SH_CHUNK_SIZE + (CHUNK_SEGMENTS_MAX + 2) * BLOCK_HEAD_BYTES_MAX + 16;

// Bits collected most significant first: count of them (below 32) wait in the low end of
// pending, the rest are in bytes.
struct BitCollector {
    uint8_t* bytes;
    size_t fill;
    uint64_t pending;
    int count;
};

inline void collect_bits(BitCollector& out, uint32_t value, int n) {
    out.pending = out.pending << n | value;
    out.count += n;
    if (out.count >= 32) {
        out.count -= 32;
        const uint32_t word = (uint32_t)(out.pending >> out.count);
        out.bytes[out.fill] = (uint8_t)(word >> 24);
        out.bytes[out.fill + 1] = (uint8_t)(word >> 16);
        out.bytes[out.fill + 2] = (uint8_t)(word >> 8);
        out.bytes[out.fill + 3] = (uint8_t)word;
        out.fill += 4;
    }
}

// The pending bits into bytes; the last byte may be partial (its low bits zero). Returns
// the number of bits collected in all.
int64_t settle_bits(BitCollector& out);

struct BlockCoder {
    // Frequencies of each segment's symbols, for the cut.
    uint32_t segment_chars[CHUNK_SEGMENTS_MAX][CHAR_SYMBOLS];
    uint32_t segment_positions[CHUNK_SEGMENTS_MAX][POSITION_SYMBOLS_MAX];
    // x * log2(x) for every count a block can hold.
    float x_log_x[BLOCK_SEGMENT * BLOCK_SEGMENTS_MAX + 1];
    float best_cost[CHUNK_SEGMENTS_MAX + 1];
    int32_t best_start[CHUNK_SEGMENTS_MAX + 1];
    uint32_t char_frequency[CHAR_SYMBOLS];
    uint32_t position_frequency[POSITION_SYMBOLS_MAX];
    uint32_t length_frequency[LENGTH_SYMBOLS];
    uint8_t char_lengths[CHAR_SYMBOLS];
    uint8_t position_lengths[POSITION_SYMBOLS_MAX];
    uint8_t length_lengths[LENGTH_SYMBOLS];
    uint16_t char_codes[CHAR_SYMBOLS];
    uint16_t position_codes[POSITION_SYMBOLS_MAX];
    uint16_t length_codes[LENGTH_SYMBOLS];
    // The character lengths as symbols of the length code, with their extra bits.
    uint8_t step_symbol[CHAR_SYMBOLS];
    uint16_t step_extra[CHAR_SYMBOLS];
    CodeLengthScratch scratch;
};

// Fills the table that the cut's estimates use (once per record).
void prepare_block_coder(BlockCoder& coder);

// Codes tokens[0..count) as blocks into out.
void code_blocks(BlockCoder& coder, int position_symbols, int position_bits, const uint32_t* tokens, int32_t count,
                 BitCollector& out);

}  // namespace pemrix
