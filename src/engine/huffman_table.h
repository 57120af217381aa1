// Lookup tables for canonical Huffman codes of up to 16 bits, read most significant bit
// first. The first ROOT_BITS bits of the input index the root table; an entry either gives
// the symbol and its code length or links to a second-level table indexed by the bits that
// follow, for the codes longer than ROOT_BITS.
#pragma once
#include <cstdint>

namespace pemrix {

constexpr int HUFFMAN_LENGTH_MAX = 16;
constexpr uint32_t HUFFMAN_LINK = 0x8000;

// Entry: symbol (or start of the second-level table) in bits 16 to 31; HUFFMAN_LINK for a
// link; in bits 0 to 7 the code length (or, for a link, the index bits of its table).
template <int SYMBOLS, int ROOT_BITS>
struct HuffmanTable {
    static constexpr int ROOT = ROOT_BITS;
    // Every second-level table belongs to a complete subtree that holds at least two codes,
    // so at most SYMBOLS / 2 of them, each of at most 1 << (16 - ROOT_BITS) entries.
    static constexpr int SIZE = (1 << ROOT_BITS) + (SYMBOLS / 2) * (1 << (HUFFMAN_LENGTH_MAX - ROOT_BITS));
    uint32_t entries[SIZE];
};

// Fills entries (a table of root_bits, room for the second level as HuffmanTable gives) for
// the code of lengths[0..symbols-1] (0: unused). False, with the table unusable, when a
// length is above 16 or the lengths do not fill the code space exactly.
bool build_huffman_entries(uint32_t* entries, int root_bits, const uint8_t* lengths, int symbols);
// A code of one symbol that takes no bits.
void fill_single_symbol(uint32_t* entries, int root_bits, int symbol);

// symbols: at most S.
template <int S, int R>
inline bool build_huffman_table(HuffmanTable<S, R>* table, const uint8_t* lengths, int symbols) {
    return symbols <= S && build_huffman_entries(table->entries, R, lengths, symbols);
}

template <int S, int R>
inline void single_symbol_table(HuffmanTable<S, R>* table, int symbol) {
    fill_single_symbol(table->entries, R, symbol);
}

// The entry for the code at the top of bits (at least 16 valid bits): the symbol is
// entry >> 16, the code length entry & 0xFF.
template <int S, int R>
inline uint32_t huffman_lookup(const HuffmanTable<S, R>& table, uint64_t bits) {
    uint32_t entry = table.entries[bits >> (64 - R)];
    if (entry & HUFFMAN_LINK) {
        unsigned index = (unsigned)((bits << R) >> (64 - (entry & 0xFF)));
        entry = table.entries[(entry >> 16) + index];
    }
    return entry;
}

}  // namespace pemrix
