// Building the lookup tables of canonical Huffman codes.
#include "engine/huffman_table.h"

namespace pemrix {

namespace {

constexpr uint32_t CODE_SPACE = 1u << HUFFMAN_LENGTH_MAX;

inline uint32_t entry_of(int symbol, int length) {
    return (uint32_t)symbol << 16 | (uint32_t)length;
}

}  // namespace

void fill_single_symbol(uint32_t* entries, int root_bits, int symbol) {
    const uint32_t entry = entry_of(symbol, 0);
    for (int i = 0; i < (1 << root_bits); ++i) entries[i] = entry;
}

bool build_huffman_entries(uint32_t* entries, int root_bits, const uint8_t* lengths, int symbols) {
    int count[HUFFMAN_LENGTH_MAX + 1] = {};
    for (int s = 0; s < symbols; ++s) {
        if (lengths[s] > HUFFMAN_LENGTH_MAX) return false;
        ++count[lengths[s]];
    }
    uint32_t space = 0;
    for (int length = 1; length <= HUFFMAN_LENGTH_MAX; ++length) {
        space += (uint32_t)count[length] << (HUFFMAN_LENGTH_MAX - length);
    }
    if (space != CODE_SPACE) return false;

    // Symbols ordered by length, then by symbol: the order of the canonical codes.
    int start[HUFFMAN_LENGTH_MAX + 2] = {};
    for (int length = 1; length <= HUFFMAN_LENGTH_MAX; ++length) start[length + 1] = start[length] + count[length];
    uint16_t sorted[1 << 10];
    int used = start[HUFFMAN_LENGTH_MAX + 1];
    if (used > (int)(sizeof sorted / sizeof sorted[0])) return false;
    for (int s = 0; s < symbols; ++s) {
        if (lengths[s] != 0) sorted[start[lengths[s]]++] = (uint16_t)s;
    }

    // Codes as 16-bit values aligned to the left, so each next code is the previous one
    // plus the code space of the previous length.
    const int sub_shift = HUFFMAN_LENGTH_MAX - root_bits;
    uint32_t code = 0;
    int next_table = 1 << root_bits;
    int table_start = 0;
    int table_bits = 0;
    uint32_t table_prefix = ~0u;
    for (int i = 0; i < used; ++i) {
        const int symbol = sorted[i];
        const int length = lengths[symbol];
        if (length <= root_bits) {
            const uint32_t first = code >> sub_shift;
            const uint32_t span = 1u << (root_bits - length);
            for (uint32_t k = 0; k < span; ++k) entries[first + k] = entry_of(symbol, length);
        } else {
            const uint32_t prefix = code >> sub_shift;
            if (prefix != table_prefix) {
                // The codes under this prefix fill its subtree; the last of them is the
                // longest and sets the size of the second-level table.
                const uint32_t subtree_end = (prefix + 1) << sub_shift;
                int longest = length;
                uint32_t probe = code;
                for (int j = i; j < used && probe < subtree_end; ++j) {
                    longest = lengths[sorted[j]];
                    probe += CODE_SPACE >> longest;
                }
                table_prefix = prefix;
                table_bits = longest - root_bits;
                table_start = next_table;
                next_table += 1 << table_bits;
                entries[prefix] = (uint32_t)table_start << 16 | HUFFMAN_LINK | (uint32_t)table_bits;
            }
            const int longest = root_bits + table_bits;
            const uint32_t index = (code >> (HUFFMAN_LENGTH_MAX - longest)) & ((1u << table_bits) - 1);
            const uint32_t span = 1u << (longest - length);
            for (uint32_t k = 0; k < span; ++k) entries[table_start + index + k] = entry_of(symbol, length);
        }
        code += CODE_SPACE >> length;
    }
    return true;
}

}  // namespace pemrix
