// The lookup tables of canonical codes: every code of random length sets (deep ones too)
// found at both table sizes, and the sets that do not fill the code space refused.
#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "engine/huffman_table.h"
#include "static_huffman_writer.h"

using namespace pemrix;

using testing_support::canonical_codes;
using testing_support::huffman_code_lengths;

namespace {

// Builds lookup tables from sets of code lengths and checks what they find against canonical codes
// worked out separately. The random test turns skewed frequencies into lengths and looks up every
// code at two table sizes; the other test looks only at whether the build accepts a set.
template <int S, int R>
void expect_every_code_found(const std::vector<uint8_t>& lengths, std::mt19937& rng) {
    auto table = std::make_unique<HuffmanTable<S, R>>();
    ASSERT_TRUE(build_huffman_table(table.get(), lengths.data(), (int)lengths.size()));
    std::vector<uint32_t> codes = canonical_codes(lengths);
    for (size_t s = 0; s < lengths.size(); ++s) {
        // Length 0 means the symbol has no code. Going on would shift a 64-bit value by 64 below,
        // which is undefined.
        if (lengths[s] == 0) continue;
        // The code at the top, anything after it.
        uint64_t noise = ((uint64_t)rng() << 32 | rng()) >> lengths[s];
        // A code 101 of length 3 lands in bits 63 to 61, with noise in the 61 bits below, so a
        // lookup that minds the bits after the code is caught.
        uint64_t bits = (uint64_t)codes[s] << (64 - lengths[s]) | noise;
        uint32_t entry = huffman_lookup(*table, bits);
        ASSERT_EQ(entry >> 16, s) << "length " << (int)lengths[s];
        ASSERT_EQ(entry & 0xFF, lengths[s]);
    }
}

TEST(HuffmanTable, FindsEveryCodeOfRandomSets) {
    std::mt19937 rng(5);
    int deepest = 0;
    for (int round = 0; round < 200; ++round) {
        const size_t symbols = round % 2 ? 510 : 19;
        std::vector<uint32_t> freq(symbols, 0);
        // Skewed frequencies (some exponential) give long codes; zeros leave symbols out.
        for (auto& f : freq) {
            uint32_t kind = rng() % 4;
            f = kind == 0 ? 0 : kind == 1 ? 1 : (uint32_t)(rng() % (1u << (rng() % 20)));
        }
        // At least two symbols are in use, since a single one-bit code leaves half the code space
        // empty and is refused.
        freq[0] = 1, freq[symbols - 1] = 1u << 20;
        std::vector<uint8_t> lengths = huffman_code_lengths(freq, 16);
        for (uint8_t l : lengths) deepest = std::max(deepest, (int)l);
        expect_every_code_found<510, 12>(lengths, rng);
        expect_every_code_found<510, 10>(lengths, rng);
    }
    // Fails if the random sets no longer reach 16 bits, because the lookups above would then miss
    // the deepest codes.
    EXPECT_EQ(deepest, 16);
}

TEST(HuffmanTable, RefusesSetsThatDoNotFillTheCodeSpace) {
    struct Case {
        const char* what;
        std::vector<uint8_t> lengths;
        bool complete;
    };
    // A set is full when the sum of 1/2^length is exactly 1: 1/2 + 1/4 + 1/8 + 1/8 = 1 passes,
    // while three of one bit give 3/2. Lengths 1 to 16 once each fall short by 1/65536. The set
    // with two 17s does add up to 1, so it is refused for its length alone.
    const Case cases[] = {
        {"two of one bit", {1, 1}, true},
        {"one, two, three, three", {1, 2, 3, 3}, true},
        {"one of one bit", {1, 0, 0}, false},
        {"three of one bit", {1, 1, 1}, false},
        {"none", {0, 0, 0, 0}, false},
        {"a gap at 16 bits", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, false},
        {"full at 16 bits", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 16}, true},
        {"a length of 17", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 17}, false},
    };
    for (const Case& c : cases) {
        auto table = std::make_unique<HuffmanTable<19, 10>>();
        EXPECT_EQ(build_huffman_table(table.get(), c.lengths.data(), (int)c.lengths.size()), c.complete) << c.what;
    }
}

}  // namespace
