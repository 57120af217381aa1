// The "-lh4-" to "-lh7-" decoder on damaged data: hand-made bit streams for each inconsistent
// field, data that ends too early, sizes that claim more than the data holds, failing
// sources and sinks, and mutated streams.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "archive_builder.h"
#include "static_huffman_harness.h"
#include "static_huffman_writer.h"

using namespace pemrix;

using namespace sh_harness;
using namespace testing_support;

namespace {

// Block heads from their parts; a one-symbol code is a zero count and the symbol.
void single(BitWriter& w, int bits, uint32_t symbol) {
    w.put(0, bits);
    w.put(symbol, bits);
}

constexpr int TBIT = 5;
constexpr int CBIT = 9;

// A block of `count` copies of one character symbol, every code of one symbol.
Bytes one_symbol_block(int pbit, uint32_t count, uint32_t char_symbol, uint32_t position_symbol) {
    BitWriter w;
    w.put(count, 16);
    single(w, TBIT, 0);
    single(w, CBIT, char_symbol);
    single(w, pbit, position_symbol);
    return w.finish();
}

struct Crafted {
    const char* what;
    const char* method;
    std::function<void(BitWriter&)> write;
    uint64_t original_size;
};

TEST(StaticHuffmanDamage, InconsistentFieldsOfTheBlockHead) {
    const Crafted cases[] = {
        {"block count 0", "-lh5-", [](BitWriter& w) { w.put(0, 16); }, 10},
        {"more length-code lengths than symbols", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(20, TBIT);
         },
         10},
        {"a code length of 17", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(1, TBIT);
             w.put(7, 3);
             for (int i = 0; i < 10; ++i) w.put(1, 1);
             w.put(0, 1);
         },
         10},
        {"a code length of 60 more", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(1, TBIT);
             w.put(7, 3);
             for (int i = 0; i < 60; ++i) w.put(1, 1);
         },
         10},
        {"length code incomplete", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(2, TBIT);
             w.put(1, 3);
             w.put(2, 3);
         },
         10},
        {"length code oversubscribed", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(3, TBIT);
             for (int i = 0; i < 3; ++i) w.put(1, 3);
             w.put(0, 2);
         },
         10},
        {"length code of zero lengths only", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(3, TBIT);
             for (int i = 0; i < 3; ++i) w.put(0, 3);
             w.put(0, 2);
         },
         10},
        {"more character lengths than symbols", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             w.put(511, CBIT);
         },
         10},
        {"character symbol out of range", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 510);
         },
         10},
        {"zero run past the character alphabet", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 2);  // every length step is a long zero run
             w.put(510, CBIT);
             w.put(511, CBIT);
         },
         10},
        {"character code oversubscribed", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 3);  // every length is 1
             w.put(3, CBIT);
         },
         10},
        {"character code incomplete", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 3);
             w.put(1, CBIT);
         },
         10},
        {"more position lengths than symbols", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 'A');
             w.put(15, 4);
         },
         10},
        {"offset of the window size", "-lh4-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 256);
             single(w, 4, 13);  // offset 4096 + 12 bits
             w.put(0, 12);
         },
         3},
    };
    for (const Crafted& c : cases) {
        BitWriter w;
        c.write(w);
        Bytes packed = w.finish();
        packed.resize(packed.size() + 4, 0);  // the damage is in the fields, not in a short stream
        Decoded d = decode(c.method, packed, c.original_size);
        EXPECT_EQ(d.status, CODEC_DAMAGED) << c.what;
        EXPECT_TRUE(d.output.empty()) << c.what;
        EXPECT_LE(d.read, packed.size()) << c.what;
    }
}

// A one-symbol set whose symbol lies outside its alphabet holds while nothing decodes from
// it; decoding that symbol is damage. Each stream is one block of `count` symbols.
TEST(StaticHuffmanDamage, OneSymbolSetOutsideItsAlphabet) {
    struct Case {
        const char* what;
        const char* method;
        std::function<void(BitWriter&)> write;
        uint64_t original_size;
        CodecStatus status;
        const char* output;
    };
    const Case cases[] = {
        {"length code unused: the character code is one symbol", "-lh5-",
         [](BitWriter& w) {
             w.put(3, 16);
             single(w, TBIT, 25);
             single(w, CBIT, 'A');
             single(w, 4, 0);
         },
         3, CODEC_OK, "AAA"},
        {"length code decoded for the character lengths", "-lh5-",
         [](BitWriter& w) {
             w.put(3, 16);
             single(w, TBIT, 19);
             w.put(2, CBIT);
         },
         3, CODEC_DAMAGED, ""},
        {"position code unused: literals only", "-lh7-",
         [](BitWriter& w) {
             w.put(2, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 'B');
             single(w, 5, 30);
         },
         2, CODEC_OK, "BB"},
        {"position code decoded for a match", "-lh7-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 256);
             single(w, 5, 17);
             w.put(0, 16);
         },
         3, CODEC_DAMAGED, ""},
        {"position code of \"-lh5-\" decoded for a match", "-lh5-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 256);
             single(w, 4, 15);
             w.put(0, 14);
         },
         3, CODEC_DAMAGED, ""},
        {"character code decoded (every block decodes one)", "-lh6-",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, TBIT, 0);
             single(w, CBIT, 511);
             single(w, 5, 0);
         },
         258, CODEC_DAMAGED, ""},
    };
    for (const Case& c : cases) {
        BitWriter w;
        c.write(w);
        Bytes packed = w.finish();
        packed.resize(packed.size() + 4, 0);  // a damage is in the fields, not in a short stream
        Decoded d = decode(c.method, packed, c.original_size);
        EXPECT_EQ(d.status, c.status) << c.what;
        EXPECT_EQ(std::string(d.output.begin(), d.output.end()), c.output) << c.what;
    }
}

// The same one-symbol blocks with fields in range decode, so the cases above fail for
// their field alone.
TEST(StaticHuffmanDamage, OneSymbolBlocksWithinRangeDecode) {
    Decoded a = decode("-lh5-", one_symbol_block(4, 3, 'A', 0), 3);
    EXPECT_EQ(a.status, CODEC_OK);
    EXPECT_TRUE(a.output == Bytes(3, 'A'));
    // Offset 2048 of "-lh4-" reaches the initial spaces: three spaces.
    BitWriter w;
    w.put(1, 16);
    single(w, TBIT, 0);
    single(w, CBIT, 256);
    single(w, 4, 12);
    w.put(0, 11);
    Decoded b = decode("-lh4-", w.finish(), 3);
    EXPECT_EQ(b.status, CODEC_OK);
    EXPECT_TRUE(b.output == Bytes(3, ' '));
    Decoded c = decode("-lh7-", one_symbol_block(5, 2, 'B', 16), 2);
    EXPECT_EQ(c.status, CODEC_OK);
    EXPECT_TRUE(c.output == Bytes(2, 'B'));
}

TEST(StaticHuffmanDamage, DataThatEndsTooEarly) {
    std::mt19937 rng(21);
    Bytes data;
    for (int i = 0; i < 20000; ++i) data.push_back((uint8_t)("abcdefgh\n"[rng() % 9]));
    for (const LhMethod& m : LH_METHODS) {
        SCOPED_TRACE(m.id);
        Bytes packed = lh_write(m.id, data);
        // Cut by the source's end, and by the packed size with more bytes behind it.
        for (size_t cut : {(size_t)1, (size_t)2, packed.size() / 2, packed.size() - 3}) {
            Bytes shorter(packed.begin(), packed.end() - (std::ptrdiff_t)cut);
            Decoded ended = decode(m.id, shorter, data.size());
            EXPECT_EQ(ended.status, CODEC_DAMAGED) << cut;
            EXPECT_LE(ended.output.size(), data.size()) << cut;
            DecodeRun run;
            run.packed_size = shorter.size();
            Decoded bounded = decode(m.id, packed, data.size(), run);
            EXPECT_EQ(bounded.status, CODEC_DAMAGED) << cut;
            EXPECT_LE(bounded.read, shorter.size()) << cut;
        }
        // A claimed size beyond the data: everything the data holds, then damage.
        Decoded longer = decode(m.id, packed, data.size() + 1);
        EXPECT_EQ(longer.status, CODEC_DAMAGED);
        EXPECT_TRUE(longer.output == data);
    }
}

TEST(StaticHuffmanDamage, OutputStaysInProportionToTheData) {
    // One block of 65535 matches of 256 bytes from seven bytes, then nothing: the claimed
    // size of a terabyte yields the block and no more.
    Bytes packed = one_symbol_block(4, 65535, 509, 0);
    Decoded d = decode("-lh5-", packed, 1ull << 40);
    EXPECT_EQ(d.status, CODEC_DAMAGED);
    EXPECT_EQ(d.produced, 65535ull * 256);
    // Zero bits past the end would decode as literals forever: they stop after a few bytes.
    BitWriter w;
    w.put(65535, 16);
    single(w, TBIT, 3);
    w.put(2, CBIT);  // symbols 0 and 1, one bit each
    single(w, 4, 0);
    Decoded z = decode("-lh5-", w.finish(), 1ull << 40);
    EXPECT_EQ(z.status, CODEC_DAMAGED);
    EXPECT_LT(z.produced, (uint64_t)(SH_INPUT_PAD + 8) * 8);
}

TEST(StaticHuffmanDamage, SourceAndSinkFailures) {
    Bytes data(700000, 0);
    for (size_t i = 0; i < data.size(); ++i) data[i] = (uint8_t)(i * i >> 7);
    Bytes packed = lh_write("-lh6-", data);
    DecodeRun read_fails;
    read_fails.fail_read_at = packed.size() / 2;
    read_fails.piece = 1000;
    Decoded r = decode("-lh6-", packed, data.size(), read_fails);
    EXPECT_EQ(r.status, CODEC_READ_ERROR);
    EXPECT_LT(r.output.size(), data.size());
    DecodeRun write_fails;
    write_fails.fail_write_after = 100;
    Decoded w = decode("-lh6-", packed, data.size(), write_fails);
    EXPECT_EQ(w.status, CODEC_WRITE_ERROR);
}

// Flipped bits and cut streams: any status, but never more output than claimed and never a
// read past the packed size (the sanitizer build checks the memory accesses).
TEST(StaticHuffmanDamage, MutatedStreamsStayInBounds) {
    std::mt19937 rng(22);
    Bytes data;
    for (int i = 0; i < 6000; ++i) data.push_back((uint8_t)("the cat sat on a mat\n"[rng() % 21]));
    for (const LhMethod& m : LH_METHODS) {
        LhWriterOptions options;
        options.block_symbols = 500;
        const Bytes packed = lh_write(m.id, data, options);
        for (int round = 0; round < 150; ++round) {
            Bytes mutated = packed;
            const int flips = 1 + (int)(rng() % 4);
            for (int f = 0; f < flips; ++f) mutated[rng() % mutated.size()] ^= (uint8_t)(1u << (rng() % 8));
            if (round % 3 == 0) mutated.resize(rng() % mutated.size());
            DecodeRun run;
            run.trailing = Bytes(16, 0xAA);
            const uint64_t claimed = data.size() + (round % 2) * 100000;
            Decoded d = decode(m.id, mutated, claimed, run);
            EXPECT_LE(d.output.size(), claimed);
            EXPECT_LE(d.read, mutated.size());
            EXPECT_EQ(d.crc, crc16(d.output));
        }
    }
}

}  // namespace
