// The tests' second decoder of "-lh4-" to "-lh7-" data (tests/support/plain_static_huffman),
// which checks the encoder's output independently of the engine: it agrees with the engine's
// decoder on the test writer's streams, finds damage where the note says there is some, and
// tells the streams that decode but break a careful writer's rule.
#include <gtest/gtest.h>

#include <functional>

#include "plain_static_huffman.h"
#include "static_huffman_harness.h"
#include "static_huffman_writer.h"
#include "test_data.h"

using namespace testing_support;

namespace {

Bytes spaces_then_text() {
    std::string text = "   leading spaces match the history";
    return Bytes(text.begin(), text.end());
}

TEST(PlainDecoder, AgreesWithTheEngineOnTheTestWritersStreams) {
    struct Sample {
        const char* what;
        Bytes data;
        LhWriterOptions options;
    };
    const Sample samples[] = {
        {"words", words(200000, 4), {}},
        {"noise", noise(30000, 2), {}},
        {"a run", Bytes(70000, 'z'), {}},
        {"history of spaces", spaces_then_text(), {}},
        {"one byte", {'q'}, {}},
        {"literals only", words(5000, 1), {65535, false, 256}},
        {"blocks of 7 symbols", words(3000, 2), {7, true, 256}},
    };
    for (const LhMethod& method : LH_METHODS) {
        for (const Sample& sample : samples) {
            SCOPED_TRACE(std::string(method.id) + " " + sample.what);
            Bytes packed = lh_write(method.id, sample.data, sample.options);
            PlainDecoded plain = plain_static_huffman_decode(method.id, packed, sample.data.size());
            EXPECT_EQ(plain.damage, "");
            EXPECT_EQ(plain.unsafe, "");
            EXPECT_TRUE(plain.output == sample.data);
            sh_harness::Decoded engine = sh_harness::decode(method.id, packed, sample.data.size());
            EXPECT_EQ(engine.status, pemrix::CODEC_OK);
            EXPECT_TRUE(engine.output == plain.output);
        }
    }
}

void single(BitWriter& w, int bits, uint32_t symbol) {
    w.put(0, bits);
    w.put(symbol, bits);
}

// A block head: the given count, a single-symbol length code, the character set and the
// position set of "-lh5-" (PBIT 4).
struct Crafted {
    const char* what;
    std::function<void(BitWriter&)> write;
    uint64_t original_size;
    const char* damage;  // a part of the reason; "" when it decodes
    const char* unsafe;  // a part of the writer's rule broken; "" for none
};

TEST(PlainDecoder, FindsDamageAndUnsafeStreams) {
    const Crafted cases[] = {
        {"three literals",
         [](BitWriter& w) {
             w.put(3, 16);
             single(w, 5, 0);
             single(w, 9, 'a');
             single(w, 4, 0);
         },
         3, "", ""},
        {"block count 0", [](BitWriter& w) { w.put(0, 16); }, 3, "block count of 0", ""},
        {"unused position symbol outside its alphabet",
         [](BitWriter& w) {
             w.put(3, 16);
             single(w, 5, 0);
             single(w, 9, 'a');
             single(w, 4, 15);
         },
         3, "", "outside its alphabet"},
        {"character symbol outside its alphabet, used",
         [](BitWriter& w) {
             w.put(3, 16);
             single(w, 5, 0);
             single(w, 9, 511);
             single(w, 4, 0);
         },
         3, "outside its alphabet", "outside its alphabet"},
        {"offset of the window size (read as -lh4-)",
         [](BitWriter& w) {
             w.put(1, 16);
             single(w, 5, 0);
             single(w, 9, 256);  // a match of 3
             single(w, 4, 13);   // offset (1 << 12) + 12 bits
             w.put(0, 12);
         },
         3, "window size", ""},
        {"a block that goes on past the size",
         [](BitWriter& w) {
             w.put(5, 16);
             single(w, 5, 0);
             single(w, 9, 'a');
             single(w, 4, 0);
         },
         3, "", "past the original size"},
        {"incomplete length code",
         [](BitWriter& w) {
             w.put(1, 16);
             w.put(2, 5);
             w.put(1, 3);
             w.put(2, 3);
         },
         1, "do not fill", ""},
        {"needs bits past the data",
         [](BitWriter& w) {
             w.put(40000, 16);
             single(w, 5, 0);
             w.put(2, 9);  // two character lengths, from the length code of one symbol
         },
         40000, "", ""},
    };
    for (const Crafted& c : cases) {
        SCOPED_TRACE(c.what);
        BitWriter w;
        c.write(w);
        Bytes packed = w.finish();
        const char* method = std::string(c.what).find("-lh4-") != std::string::npos ? "-lh4-" : "-lh5-";
        PlainDecoded plain = plain_static_huffman_decode(method, packed, c.original_size);
        if (std::string(c.what) == "needs bits past the data") {
            EXPECT_NE(plain.damage, "") << "the zero bits past the end decode to nothing sound";
            continue;
        }
        if (*c.damage == '\0') EXPECT_EQ(plain.damage, "");
        else EXPECT_NE(plain.damage.find(c.damage), std::string::npos) << plain.damage;
        if (*c.unsafe == '\0') EXPECT_EQ(plain.unsafe, "");
        else EXPECT_NE(plain.unsafe.find(c.unsafe), std::string::npos) << plain.unsafe;
    }
}

}  // namespace
