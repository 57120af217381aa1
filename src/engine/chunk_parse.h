// The parse of one chunk for the static-Huffman encoder: hash chains over the window before
// each position, then greedy, lazy or near-optimal choices of literals and matches. The
// chunk's bytes stand behind one window of history in the parser's buffer; the tokens it
// makes refer to that history but never reach past the chunk's end.
#pragma once
#include <cstdint>

#include "engine/code_lengths.h"
#include "engine/pemrix_engine.h"

namespace pemrix {

constexpr int SH_CHUNK_SIZE = SH_CHUNK_BYTES;
constexpr int PARSE_WINDOW_MAX = 1 << 16;
constexpr int PARSE_MATCH_MIN = 3;
constexpr int PARSE_MATCH_MAX = 256;
constexpr int PARSE_HASH_BITS = 16;
constexpr int PARSE_BUFFER = PARSE_WINDOW_MAX + SH_CHUNK_SIZE;
// Positions of the near-optimal parse handled at once, and matches kept for each.
constexpr int OPTIMAL_PIECE = 1 << 15;
constexpr int OPTIMAL_MATCHES = 16;
constexpr int CHAR_SYMBOLS = 510;
constexpr int POSITION_SYMBOLS_MAX = 17;

// A token: the character-and-length symbol in bits 0 to 8 (a literal byte, or 256 + length
// - 3), the offset (distance - 1) of a match above it.
inline uint32_t literal_token(uint8_t byte) { return byte; }
inline uint32_t match_token(int length, int distance) {
    return (uint32_t)(distance - 1) << 9 | (uint32_t)(256 + length - PARSE_MATCH_MIN);
}
inline int token_symbol(uint32_t token) { return (int)(token & 511); }
inline int token_offset(uint32_t token) { return (int)(token >> 9); }
inline int token_span(uint32_t token) {
    int symbol = token_symbol(token);
    return symbol < 256 ? 1 : symbol - 256 + PARSE_MATCH_MIN;
}
// The position symbol of an offset: 0 for 0, else the offset's bit length.
inline int position_symbol(uint32_t offset) { return offset == 0 ? 0 : 32 - __builtin_clz(offset); }

// Counts a token's character symbol and, for a match, its position symbol.
inline void count_token(uint32_t* chars, uint32_t* positions, uint32_t token) {
    const int symbol = token_symbol(token);
    ++chars[symbol];
    if (symbol >= 256) ++positions[position_symbol((uint32_t)token_offset(token))];
}

// How hard the parse works (see parse_effort).
struct ParseEffort {
    int chain;       // chain links (or tree nodes) visited per search
    int nice;        // a match this long ends the search
    int lazy;        // 0: greedy; else a match shorter than this makes the parse look one byte
                     // further for a longer one
    int good;        // looking further after a match this long follows a quarter of the chain
    bool optimal;    // near-optimal parse with costs from the code lengths
    int passes;      // passes of the optimal parse over each piece
    int insert_max;  // greedy: matches longer than this put none of their inner positions in the chains
};

// Effort 1 (fastest) to 9 (smallest); values outside are clamped.
ParseEffort parse_effort(int effort);

struct ChunkParser {
    alignas(64) uint8_t data[PARSE_BUFFER + 64];
    // The positions of each hash: their chain (greedy and lazy parses: the newest in head,
    // each one's predecessor in links[p]) or their binary tree (the near-optimal parse: the
    // newest at the top, in links[2p] and links[2p + 1] the subtrees of the positions whose
    // strings are smaller and greater). Entries are positions plus base; any entry below
    // base belongs to an earlier chunk.
    uint32_t head[1 << PARSE_HASH_BITS];
    uint32_t links[2 * PARSE_BUFFER];
    uint32_t base;
    int32_t next_insert;
    int32_t end;     // end of the data
    int32_t window;  // the method's window size
    uint32_t tokens[SH_CHUNK_SIZE];
    int32_t token_count;
    // The near-optimal parse: matches of each position in the piece (increasing lengths,
    // length << 16 | distance - 1), the cheapest arrival at each position and how.
    uint32_t match_cache[OPTIMAL_PIECE * OPTIMAL_MATCHES];
    uint8_t match_count[OPTIMAL_PIECE];
    uint32_t arrival_cost[OPTIMAL_PIECE + 1];
    uint32_t arrival_token[OPTIMAL_PIECE + 1];
    uint16_t char_cost[CHAR_SYMBOLS];
    uint16_t position_cost[POSITION_SYMBOLS_MAX];
    uint32_t char_frequency[CHAR_SYMBOLS];
    uint32_t position_frequency[POSITION_SYMBOLS_MAX];
    uint8_t lengths[CHAR_SYMBOLS];
    CodeLengthScratch scratch;
};

// Parses data[0..length) given the history before it (the last window bytes of history
// count; a shorter one is taken to be preceded by spaces, as the decoder's first window).
// The tokens land in parser.tokens.
void parse_chunk(ChunkParser& parser, int window_bits, int position_symbols, const ParseEffort& effort,
                 const uint8_t* history, int64_t history_length, const uint8_t* data, int32_t length);

}  // namespace pemrix
