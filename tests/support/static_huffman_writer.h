// A test-only writer of "-lh4-" to "-lh7-" member data, written from the format description
// alone (it shares no code or constant with the engine's decoder): greedy hash-chain matches
// over a window that starts filled with spaces, blocks of static canonical Huffman codes
// limited to 16 bits. Also a bit writer for crafting streams by hand.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Bits most significant first, as the methods read them.
struct BitWriter {
    std::vector<uint8_t> bytes;
    uint64_t pending = 0;  // bits not yet in bytes, in the low `count` bits
    int count = 0;
    void put(uint32_t value, int bits);  // the low `bits` (0 to 32) bits of value
    std::vector<uint8_t> finish();       // the last byte filled with zero bits
};

struct LhMethod {
    const char* id;
    int window_bits;
    int position_codes;  // NP
    int position_bits;   // PBIT
};

// "-lh4-" to "-lh7-"; null for any other id.
const LhMethod* lh_method(const std::string& id);
extern const LhMethod LH_METHODS[4];

// One step of the coded data: a literal byte (length 0) or a match of length 3 to 256 at
// offset 0 to window - 1 (the copy starts offset + 1 bytes back).
struct LhToken {
    uint16_t length;
    uint8_t literal;
    uint32_t offset;
};

struct LhWriterOptions {
    size_t block_symbols = 65535;  // symbols per block at most (1 to 65535)
    bool find_matches = true;      // false: literals only
    int chain_limit = 256;         // candidates tried per position
};

// What the writer did, so that a test can show that its data exercised a case.
struct LhWriterReport {
    size_t blocks = 0;
    unsigned longest_match = 0;
    uint32_t farthest_offset = 0;
    bool history_match = false;      // some match copies from the initial spaces
    int longest_code = 0;            // of the character-and-length codes
    size_t single_char_blocks = 0;   // blocks whose character code has one symbol
    size_t single_length_blocks = 0; // blocks whose code of code lengths has one symbol
};

// The greedy matcher's tokens for data.
std::vector<LhToken> lh_tokens(const LhMethod& method, const std::vector<uint8_t>& data,
                               const LhWriterOptions& options = {});
// The coded data of tokens (blocks of at most options.block_symbols symbols).
std::vector<uint8_t> lh_code_tokens(const LhMethod& method, const std::vector<LhToken>& tokens,
                                    const LhWriterOptions& options = {}, LhWriterReport* report = nullptr);
// Both: the member data of method for data.
std::vector<uint8_t> lh_write(const std::string& method_id, const std::vector<uint8_t>& data,
                              const LhWriterOptions& options = {}, LhWriterReport* report = nullptr);
// What the tokens stand for (the reference for the writer's own matcher).
std::vector<uint8_t> lh_expand(const LhMethod& method, const std::vector<LhToken>& tokens);

// Code lengths of a Huffman code for the frequencies, none above limit; 0 for symbols of
// frequency 0. Needs at least two symbols of nonzero frequency.
std::vector<uint8_t> huffman_code_lengths(const std::vector<uint32_t>& frequencies, int limit);
// The canonical codes of the lengths (0 where the length is 0).
std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths);

}  // namespace testing_support
