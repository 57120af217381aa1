// Length-limited Huffman code lengths and canonical codes for the static-Huffman encoder.
// Everything works in caller-owned arrays; nothing allocates.
#pragma once
#include <cstdint>

namespace pemrix {

constexpr int CODE_SYMBOLS_MAX = 512;

// Scratch space of one build (kept in the coder's record rather than on the stack).
struct CodeLengthScratch {
    uint32_t weight[CODE_SYMBOLS_MAX];
    uint16_t order[CODE_SYMBOLS_MAX];
};

// Fills lengths[0..symbols-1] with the lengths of a Huffman code of frequencies[0..symbols-1]
// whose codes are at most limit bits (0 for an unused symbol). With two or more used symbols
// the lengths fill the code space exactly; with one, that symbol gets length 1 and nothing
// else has a code (callers write such a set in its one-symbol form). Returns the number
// of used symbols.
int build_code_lengths(const uint32_t* frequencies, int symbols, int limit, uint8_t* lengths,
                       CodeLengthScratch& scratch);

// The canonical codes of lengths (symbols ordered by length, then by number; each code the
// previous one plus one, shifted by the growth in length).
void assign_canonical_codes(const uint8_t* lengths, int symbols, uint16_t* codes);

}  // namespace pemrix
