// The "-lh4-" to "-lh7-" decoder against the tests' own writer: every method, block shape and
// code shape the format allows, text mode, progress, and the method table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>

#include "archive_builder.h"
#include "static_huffman_harness.h"
#include "static_huffman_writer.h"
#include "test_data.h"
#include "test_support.h"

using namespace pemrix;

using namespace sh_harness;
using namespace testing_support;

namespace {

// Random bytes of one window, then its first bytes again: the farthest and longest match.
Bytes farthest_repeat(int window_bits) {
    const size_t window = (size_t)1 << window_bits;
    Bytes out = noise(window, 7);
    out.insert(out.end(), out.begin(), out.begin() + 300);
    return out;
}

// Byte frequencies that follow the Fibonacci numbers make a Huffman code of 16 bits (17
// symbols, each rarer one a bit longer).
Bytes fibonacci_bytes() {
    Bytes out;
    uint32_t a = 1, b = 1;
    for (int symbol = 0; symbol < 17; ++symbol) {
        for (uint32_t k = 0; k < a; ++k) out.push_back((uint8_t)(symbol * 7));
        uint32_t next = a + b;
        a = b;
        b = next;
    }
    std::shuffle(out.begin(), out.end(), std::mt19937(3));
    return out;
}

Bytes every_byte_once() {
    Bytes out(256);
    for (int i = 0; i < 256; ++i) out[(size_t)i] = (uint8_t)i;
    return out;
}

void expect_round_trip(const char* method, const Bytes& data, const LhWriterOptions& options, const char* what) {
    SCOPED_TRACE(std::string(method) + " " + what);
    Bytes packed = lh_write(method, data, options);
    DecodeRun run;
    run.trailing = Bytes(32, 0xFF);  // never to be read
    Decoded d = decode(method, packed, data.size(), run);
    ASSERT_EQ(d.status, CODEC_OK);
    EXPECT_TRUE(d.output == data) << "output differs (" << d.output.size() << " of " << data.size() << " bytes)";
    EXPECT_EQ(d.produced, data.size());
    EXPECT_EQ(d.crc, crc16(data));
    EXPECT_LE(d.read, packed.size());
}

class StaticHuffman : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(Methods, StaticHuffman, ::testing::Values("-lh4-", "-lh5-", "-lh6-", "-lh7-"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param).substr(1, 3);
                         });

TEST_P(StaticHuffman, RoundTripsThroughTheWriter) {
    const char* method = GetParam();
    struct Case {
        const char* what;
        Bytes data;
        LhWriterOptions options;
    };
    LhWriterOptions one_block;
    LhWriterOptions small_blocks;
    small_blocks.block_symbols = 97;
    LhWriterOptions symbol_blocks;
    symbol_blocks.block_symbols = 1;
    LhWriterOptions literals;
    literals.find_matches = false;
    const Case cases[] = {
        {"one byte", {'x'}, one_block},
        {"text, one block", words(20000, 1), one_block},
        {"text, blocks of 97 symbols", words(20000, 2), small_blocks},
        {"text, one symbol per block", words(600, 3), symbol_blocks},
        {"noise", noise(30000, 4), one_block},
        {"noise as literals", noise(5000, 5), literals},
        {"text beyond the output block", words(700000, 6), one_block},
        {"runs", Bytes(100000, 'a'), one_block},
    };
    for (const Case& c : cases) expect_round_trip(method, c.data, c.options, c.what);
}

// The writer reports what its data exercised, so each case is known to happen.
TEST_P(StaticHuffman, ReachesTheLimitsOfTheFormat) {
    const char* method = GetParam();
    const LhMethod& m = *lh_method(method);
    const uint32_t window = 1u << m.window_bits;
    struct Case {
        const char* what;
        Bytes data;
        LhWriterOptions options;
        std::function<void(const LhWriterReport&)> check;
    };
    LhWriterOptions literals;
    literals.find_matches = false;
    LhWriterOptions many_blocks;
    many_blocks.block_symbols = 300;
    const Case cases[] = {
        {"farthest offset and longest match", farthest_repeat(m.window_bits), {},
         [&](const LhWriterReport& r) {
             EXPECT_EQ(r.farthest_offset, window - 1);
             EXPECT_EQ(r.longest_match, 256u);
         }},
        {"match into the initial spaces", to_bytes("    abc, then      more spaces"), {},
         [](const LhWriterReport& r) { EXPECT_TRUE(r.history_match); }},
        {"one character symbol", Bytes(40, 'q'), literals,
         [](const LhWriterReport& r) { EXPECT_EQ(r.single_char_blocks, r.blocks); }},
        {"one length symbol", every_byte_once(), literals,
         [](const LhWriterReport& r) { EXPECT_EQ(r.single_length_blocks, 1u); }},
        {"codes of 16 bits", fibonacci_bytes(), literals,
         [](const LhWriterReport& r) { EXPECT_EQ(r.longest_code, 16); }},
        {"many blocks", words(60000, 9), many_blocks,
         [](const LhWriterReport& r) { EXPECT_GT(r.blocks, 10u); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LhWriterReport report;
        Bytes packed = lh_write(method, c.data, c.options, &report);
        c.check(report);
        Decoded d = decode(method, packed, c.data.size());
        ASSERT_EQ(d.status, CODEC_OK);
        EXPECT_TRUE(d.output == c.data);
    }
}

// A single-symbol position code takes no bits, even for the farthest offset.
TEST_P(StaticHuffman, HandMadeTokensAtEveryDistanceClass) {
    const char* method = GetParam();
    const LhMethod& m = *lh_method(method);
    const uint32_t window = 1u << m.window_bits;
    std::vector<LhToken> tokens;
    for (int i = 0; i < 40; ++i) tokens.push_back({0, (uint8_t)('a' + i % 26), 0});
    // Offsets of every position symbol, from the history's first byte to the last byte written.
    for (uint32_t offset = 0; offset < window; offset = offset * 2 + 1) tokens.push_back({3, 0, offset});
    tokens.push_back({256, 0, window - 1});
    tokens.push_back({3, 0, window - 1});
    Bytes expected = lh_expand(m, tokens);
    for (size_t per_block : {(size_t)65535, (size_t)1}) {
        LhWriterOptions options;
        options.block_symbols = per_block;
        Bytes packed = lh_code_tokens(m, tokens, options);
        Decoded d = decode(method, packed, expected.size());
        ASSERT_EQ(d.status, CODEC_OK) << per_block;
        EXPECT_TRUE(d.output == expected) << per_block;
    }
}

TEST_P(StaticHuffman, SourceInSmallPiecesAndStopsAtPackedSize) {
    const char* method = GetParam();
    Bytes data = words(50000, 11);
    Bytes packed = lh_write(method, data);
    for (size_t piece : {(size_t)1, (size_t)7, (size_t)4099}) {
        DecodeRun run;
        run.piece = piece;
        run.trailing = noise(100, 12);
        Decoded d = decode(method, packed, data.size(), run);
        ASSERT_EQ(d.status, CODEC_OK) << piece;
        EXPECT_TRUE(d.output == data) << piece;
        EXPECT_LE(d.read, packed.size()) << piece;
    }
}

TEST_P(StaticHuffman, ShorterOriginalSizeStopsEarly) {
    const char* method = GetParam();
    Bytes data = words(40000, 13);
    Bytes packed = lh_write(method, data);
    for (size_t size : {(size_t)0, (size_t)1, (size_t)12345}) {
        Decoded d = decode(method, packed, size);
        ASSERT_EQ(d.status, CODEC_OK) << size;
        EXPECT_TRUE(d.output == Bytes(data.begin(), data.begin() + (std::ptrdiff_t)size)) << size;
        EXPECT_EQ(d.crc, crc16(d.output)) << size;
    }
    Decoded none = decode(method, packed, 0);
    EXPECT_EQ(none.read, 0u);
    EXPECT_EQ(none.crc, 0);
}

TEST_P(StaticHuffman, TextModeDropsCrAndEofMarkButChecksumsThem) {
    const char* method = GetParam();
    Bytes data = line_end_text(30000, 14);
    Bytes expected;
    for (uint8_t b : data) {
        if (b != 0x0D && b != 0x1A) expected.push_back(b);
    }
    ASSERT_LT(expected.size() + 300, data.size());
    DecodeRun run;
    run.text_mode = true;
    Decoded d = decode(method, lh_write(method, data), data.size(), run);
    ASSERT_EQ(d.status, CODEC_OK);
    EXPECT_TRUE(d.output == expected);
    EXPECT_EQ(d.produced, data.size());
    EXPECT_EQ(d.crc, crc16(data));
}

// A block assembled bit by bit from the format description, apart from the writer: a code
// of code lengths with a zero run after its third length and lengths of 7 (three 1 bits
// and a 0), character lengths with long zero runs, a two-symbol position code, and matches
// with and without extra bits.
TEST(StaticHuffmanFormat, BlockAssembledByHandDecodes) {
    BitWriter w;
    auto bits = [&w](const char* text) {
        for (const char* c = text; *c; ++c) {
            if (*c != ' ') w.put(*c == '1', 1);
        }
    };
    w.put(10, 16);  // symbols in the block
    // Lengths of the code of code lengths, symbols 0 to 9: 3 4 1, two zeros, 2 5 6 7 7.
    bits("01010  011 100 001  10  010 101 110 1110 1110");
    // Its codes: 2 "0", 5 "10", 0 "110", 1 "1110", 6 "11110", 7 "111110", 8 and 9 longer.
    // Character lengths, 257 of them: 97 zeros, 3 for 'a' to 'g', 152 zeros, 3 for symbol 256.
    bits("100000001");
    bits("0 001001101  10 10 10 10 10 10 10  0 010000100  10");
    // Position lengths, 4 of them: 1 0 0 1, so offset class 0 is "0" and class 3 is "1".
    bits("0100 001 000 000 001");
    // a b c d e f g, a match of 3 at offset 6 (class 3, extra bits 10), one at offset 0, a.
    bits("000 001 010 011 100 101 110  111 1 10  111 0  000");
    Decoded d = decode("-lh5-", w.finish(), 14);
    EXPECT_EQ(d.status, CODEC_OK);
    EXPECT_EQ(std::string(d.output.begin(), d.output.end()), "abcdefgabcccca");
}

TEST(StaticHuffmanProgress, CountsRiseToTheProducedSize) {
    Bytes data = words(700000, 15);
    std::vector<int64_t> counts;
    DecodeRun run;
    run.progress = &counts;
    Decoded d = decode("-lh5-", lh_write("-lh5-", data), data.size(), run);
    ASSERT_EQ(d.status, CODEC_OK);
    ASSERT_GE(counts.size(), 2u);
    EXPECT_TRUE(std::is_sorted(counts.begin(), counts.end()));
    EXPECT_EQ(counts.back(), (int64_t)data.size());
    // Regular steps for the display: one at least every 4096 bytes (and one last match).
    EXPECT_LE(counts.front(), 4096 + 255);
    for (size_t i = 1; i < counts.size(); ++i) EXPECT_LE(counts[i] - counts[i - 1], 4096 + 255) << i;
}

TEST(StaticHuffmanMethods, TableOfTheFourMethods) {
    struct Row {
        const char* id;
        int window_bits, position_codes, position_bits;
    };
    const Row rows[] = {{"-lh4-", 12, 14, 4}, {"-lh5-", 13, 14, 4}, {"-lh6-", 15, 16, 5}, {"-lh7-", 16, 17, 5}};
    for (const Row& r : rows) {
        const StaticHuffmanParams* p = static_huffman_params(r.id);
        ASSERT_NE(p, nullptr) << r.id;
        EXPECT_EQ(p->window_bits, r.window_bits) << r.id;
        EXPECT_EQ(p->position_codes, r.position_codes) << r.id;
        EXPECT_EQ(p->position_bits, r.position_bits) << r.id;
    }
    for (const char* other : {"-lh0-", "-lh1-", "-lh3-", "-lh8-", "-lhd-", "-lz5-", "-LH5-"}) {
        EXPECT_EQ(static_huffman_params(other), nullptr) << other;
    }
}

}  // namespace
