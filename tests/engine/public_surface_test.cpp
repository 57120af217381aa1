// The engine as a second program sees it: the public header alone, beside names of the
// program's own that the engine uses inside (they must not meet), the whole-buffer calls
// against the streaming ones, and the names of the statuses.
#include "engine/pemrix_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "codec_streams.h"
#include "engine_coders.h"
#include "lz5_fixture.h"
#include "static_huffman_writer.h"
#include "test_data.h"

// Names the engine has inside; a program of its own may well have them too.
constexpr int WINDOW_SIZE = 12345;
// Being constexpr, these constants have internal linkage, so only the header can disturb them: a
// macro or a global of the same name there would stop this file from compiling.
constexpr int LOOKAHEAD = 7;
// These types stand at global scope, not in the unnamed namespace below, so an engine type of the
// same name declared globally by the header would be a redefinition here.
struct MatchFinder {
    int own;
};
struct HuffmanModel {
    int own;
};
struct BitInput {
    int own;
};
// The pointer itself is not const, so it has external linkage, and a global engine object of this
// name could collide with it at link time too. The same holds for the two functions below.
const char* crc_table = "the program's own";
int report_progress(int x) { return x + 1; }
void start_model(MatchFinder& finder) { finder.own = WINDOW_SIZE + LOOKAHEAD; }

namespace {

using Bytes = std::vector<uint8_t>;

// Much of this test is done once the program compiles and links; the checks then show that each
// name still reaches the program's own definition.
TEST(PublicSurface, AProgramKeepsItsOwnNamesBesideTheHeader) {
    MatchFinder finder{0};
    start_model(finder);
    // 12352 is 12345 + 7, the program's own two constants; any other value of either would change
    // the sum.
    EXPECT_EQ(finder.own, 12352);
    EXPECT_EQ(report_progress(1), 2);
    EXPECT_STREQ(crc_table, "the program's own");
    // And the engine is there under its own names.
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // 0xBB3D is the well-known check value of CRC-16/ARC over the digits 1 to 9 with a start value
    // of 0. The array has no terminating zero, so sizeof gives exactly 9 bytes.
    EXPECT_EQ(pemrix::crc_fold(0, digits, sizeof digits), 0xBB3D);
}

// Compares what the linked engine reports with the macros this file was compiled with, so a header
// and a library of different versions fail here.
TEST(PublicSurface, TheVersionCallAgreesWithTheHeader) {
    EXPECT_EQ(pemrix::engine_version(), PEMRIX_ENGINE_VERSION);
    // Joins the three numbers with dots, so raising one of them without the version string, or the
    // reverse, fails the test.
    std::string parts = std::to_string(PEMRIX_ENGINE_VERSION_MAJOR) + "." + std::to_string(PEMRIX_ENGINE_VERSION_MINOR) +
                        "." + std::to_string(PEMRIX_ENGINE_VERSION_PATCH);
    EXPECT_EQ(parts, PEMRIX_ENGINE_VERSION_STRING);
    EXPECT_STREQ(pemrix::engine_version_string(), PEMRIX_ENGINE_VERSION_STRING);
}

// The last two rows cast numbers that must have no name of their own. Giving a new status the
// value 5 makes its row fail, and the table then needs changing.
TEST(PublicSurface, EveryStatusHasItsOwnName) {
    const struct {
        pemrix::CodecStatus status;
        const char* name;
    } cases[] = {
        {pemrix::CODEC_OK, "ok"},
        {pemrix::CODEC_READ_ERROR, "read error"},
        {pemrix::CODEC_WRITE_ERROR, "write error"},
        {pemrix::CODEC_DAMAGED, "damaged data"},
        {pemrix::CODEC_OUTPUT_FULL, "output full"},
        {(pemrix::CodecStatus)5, "unknown status"},
        {(pemrix::CodecStatus)-1, "unknown status"},
    };
    for (const auto& c : cases) EXPECT_STREQ(pemrix::codec_status_name(c.status), c.name) << (int)c.status;
}

// The coders, each as the streaming call and as the whole-buffer call over the same data.
using Coders = EngineCoders;

// What the streaming decoder of method makes of packed (the sink keeps every byte).
pemrix::CodecResult decode_streaming(Coders& c, const std::string& method, const Bytes& packed, size_t size,
                                     Bytes* out) {
    testing_support::MemorySource source{packed.data(), packed.size()};
    testing_support::MemorySink sink;
    // The request points at the local source and sink, so both must live until the decode call
    // returns. The two sizes differ in role: packed bytes to read, then original bytes to produce.
    pemrix::DecodeRequest request{testing_support::memory_source(&source), (int64_t)packed.size(), (int64_t)size,
                                  testing_support::memory_sink(&sink), false, {nullptr, nullptr}};
    // Any id other than "-lh1-" and "-lz5-" falls through to the static-Huffman decoder, which
    // gets its parameters by that id.
    pemrix::CodecResult result =
        method == "-lh1-"   ? pemrix::lh1_decode(c.lh1.get(), request)
        : method == "-lz5-" ? pemrix::lz5_decode(c.lz5.get(), request)
                            : pemrix::static_huffman_decode(c.static_huffman.get(),
                                                            pemrix::static_huffman_params(method.c_str()), request);
    *out = sink.bytes;
    return result;
}

// Makes the same choice of decoder as decode_streaming. The size passed is the room the decoder
// may fill, which the callers make smaller than the real buffer in order to see writes past it.
pemrix::CodecResult decode_buffer(Coders& c, const std::string& method, const Bytes& packed, uint8_t* out,
                                  size_t size) {
    if (method == "-lh1-") return pemrix::lh1_decode_buffer(c.lh1.get(), packed.data(), packed.size(), out, size);
    if (method == "-lz5-") return pemrix::lz5_decode_buffer(c.lz5.get(), packed.data(), packed.size(), out, size);
    return pemrix::static_huffman_decode_buffer(c.static_huffman.get(), pemrix::static_huffman_params(method.c_str()),
                                                packed.data(), packed.size(), out, size);
}

Bytes lh1_packed(Coders& c, const Bytes& data) {
    // Twice the input plus 64 leaves room for data that grows when packed; a single byte gets 66
    // bytes of room.
    Bytes packed(data.size() * 2 + 64);
    pemrix::CodecResult r = pemrix::lh1_encode_buffer(c.encoder.get(), data.data(), data.size(), packed.data(),
                                                      packed.size());
    EXPECT_EQ(r.status, pemrix::CODEC_OK);
    // Trimmed to the bytes produced, because callers pass packed.size() to the decoder and compare
    // the whole vector with the streaming output.
    packed.resize((size_t)r.produced);
    return packed;
}

// For each input the streaming decoder runs first and serves as the reference for the buffer call.
// The same coder objects serve all inputs and methods, so state left over from one run would show
// up in the next.
TEST(PublicSurface, WholeBufferCallsCodeWhatTheStreamingOnesCode) {
    Coders c;
    pemrix::StaticHuffmanEncoderOwner static_huffman_encoder(pemrix::static_huffman_encoder_new());
    // The inputs cover mixed text, one long run that packs into matches, noise that hardly packs,
    // and the smallest case of one byte.
    const Bytes inputs[] = {testing_support::words(90000, 3), Bytes(1001, 'a'), testing_support::noise(5000, 4),
                            Bytes{'x'}};
    for (const Bytes& data : inputs) {
        const uint16_t crc = pemrix::crc_fold(0, data.data(), data.size());
        const struct {
            std::string method;
            Bytes packed;
        } coded[] = {
            {"-lh1-", lh1_packed(c, data)},
            {"-lz5-", lz5_fixture::lz5_encode(data, 1)},
            {"-lh5-", testing_support::lh_write("-lh5-", data)},
            {"-lh7-", testing_support::lh_write("-lh7-", data)},
        };
        // Keep "-lh1-" as the first entry of the table: the encoder check after this loop takes
        // coded[0] as the buffer call's output.
        for (const auto& m : coded) {
            SCOPED_TRACE(m.method + " of " + std::to_string(data.size()) + " bytes");
            Bytes streamed;
            pemrix::CodecResult s = decode_streaming(c, m.method, m.packed, data.size(), &streamed);
            // An ASSERT, since the checks below compare against this result and mean nothing if it
            // failed.
            ASSERT_EQ(s.status, pemrix::CODEC_OK);
            // Room for exactly the original size, and guard bytes behind it that a last match
            // copied whole must leave alone.
            Bytes out(data.size() + 64, 0xEE);
            pemrix::CodecResult b = decode_buffer(c, m.method, m.packed, out.data(), data.size());
            EXPECT_EQ(b.status, pemrix::CODEC_OK);
            // The CRC and the bytes consumed are compared with the streaming call for every
            // method; the CRC of the plain input is checked directly for "-lh1-" only.
            EXPECT_EQ(b.crc, s.crc);
            EXPECT_EQ(b.consumed, s.consumed);
            EXPECT_EQ(b.produced, (int64_t)data.size());
            EXPECT_TRUE(Bytes(out.begin(), out.begin() + (long)data.size()) == data);
            EXPECT_TRUE(Bytes(out.begin() + (long)data.size(), out.end()) == Bytes(64, 0xEE));
            // Only the first data.size() bytes are compared, so bytes that a streaming call may
            // add behind them from a last match do not matter here.
            EXPECT_TRUE(Bytes(streamed.begin(), streamed.begin() + (long)data.size()) == data);
            if (m.method == "-lh1-") {
                EXPECT_EQ(b.crc, crc);
            }
            // Room for less than the data holds: its first bytes, also where that ends inside
            // a match, and nothing beyond the room.
            for (size_t shorter : {(size_t)1, (size_t)7, (size_t)30}) {
                // Keeps the room at one byte or more. The one-byte input skips all three values,
                // while 1001 bytes give rooms of 1000, 994 and 971.
                if (shorter >= data.size()) continue;
                const size_t room = data.size() - shorter;
                Bytes part(room + 64, 0xEE);
                pemrix::CodecResult p = decode_buffer(c, m.method, m.packed, part.data(), room);
                // The room is also the size asked for, so stopping there is a normal end and not
                // CODEC_OUTPUT_FULL, although packed data remains.
                EXPECT_EQ(p.status, pemrix::CODEC_OK) << room;
                EXPECT_EQ(p.produced, (int64_t)room);
                EXPECT_TRUE(std::equal(part.begin(), part.begin() + (long)room, data.begin())) << room;
                EXPECT_TRUE(Bytes(part.begin() + (long)room, part.end()) == Bytes(64, 0xEE)) << room;
            }
        }
        // The encoder's buffer call writes what its streaming call writes.
        testing_support::MemorySource source{data.data(), data.size()};
        testing_support::MemorySink sink;
        pemrix::CodecResult e = pemrix::lh1_encode(
            c.encoder.get(), pemrix::EncodeRequest{testing_support::memory_source(&source),
                                                   testing_support::memory_sink(&sink), false, {nullptr, nullptr}});
        // The same encoder object made coded[0] earlier, so equal bytes also show that a second
        // run does not depend on the first.
        EXPECT_TRUE(sink.bytes == coded[0].packed);
        EXPECT_EQ(e.crc, crc);
        for (const char* method : {"-lh5-", "-lh7-"}) {
            SCOPED_TRACE(std::string(method) + " encoded, " + std::to_string(data.size()) + " bytes");
            const pemrix::StaticHuffmanParams* params = pemrix::static_huffman_params(method);
            testing_support::MemorySource from{data.data(), data.size()};
            testing_support::MemorySink to;
            pemrix::CodecResult streamed = pemrix::static_huffman_encode(
                static_huffman_encoder.get(), params, pemrix::SH_EFFORT_DEFAULT,
                pemrix::EncodeRequest{testing_support::memory_source(&from), testing_support::memory_sink(&to), false,
                                      {nullptr, nullptr}});
            ASSERT_EQ(streamed.status, pemrix::CODEC_OK);
            Bytes packed(to.bytes.size() + 64, 0xEE);
            // The streaming output tells the exact packed size, and just that is given as room: a
            // perfect fit must succeed, and the 64 bytes behind it must stay 0xEE.
            pemrix::CodecResult b = pemrix::static_huffman_encode_buffer(
                static_huffman_encoder.get(), params, pemrix::SH_EFFORT_DEFAULT, data.data(), data.size(),
                packed.data(), to.bytes.size());
            EXPECT_EQ(b.status, pemrix::CODEC_OK);
            EXPECT_EQ(b.crc, crc);
            EXPECT_EQ(b.consumed, (int64_t)data.size());
            EXPECT_EQ(b.produced, (int64_t)to.bytes.size());
            EXPECT_TRUE(Bytes(packed.begin(), packed.begin() + (long)to.bytes.size()) == to.bytes);
            EXPECT_TRUE(Bytes(packed.end() - 64, packed.end()) == Bytes(64, 0xEE));
            Bytes back(data.size());
            // Decodes the streamed bytes, which were just found equal to the buffer call's, so
            // this round trip covers both encoder calls.
            pemrix::CodecResult d = pemrix::static_huffman_decode_buffer(
                c.static_huffman.get(), params, to.bytes.data(), to.bytes.size(), back.data(), back.size());
            EXPECT_EQ(d.status, pemrix::CODEC_OK);
            EXPECT_TRUE(back == data);
        }
        Bytes copy(data.size());
        // Stored data has the size of its input, so a room of data.size() is an exact fit.
        pemrix::CodecResult stored =
            pemrix::stored_copy_buffer(c.stored.get(), data.data(), data.size(), copy.data(), copy.size());
        EXPECT_EQ(stored.status, pemrix::CODEC_OK);
        EXPECT_EQ(stored.crc, crc);
        EXPECT_TRUE(copy == data);
    }
}

TEST(PublicSurface, WholeBufferCallsSayWhenTheOutputDoesNotFitOrTheDataIsDamaged) {
    Coders c;
    // Noise does not shrink: with room for its own size, the packed form does not fit.
    const Bytes noise = testing_support::noise(20000, 9);
    // The buffer has 16 guard bytes more than the room passed to the encoders, so a write past the
    // room changes them without leaving the vector.
    Bytes out(noise.size() + 16, 0xEE);
    pemrix::CodecResult r =
        pemrix::lh1_encode_buffer(c.encoder.get(), noise.data(), noise.size(), out.data(), noise.size());
    EXPECT_EQ(r.status, pemrix::CODEC_OUTPUT_FULL);
    // On a full output, produced may stop below the room but must not count bytes that had no
    // place.
    EXPECT_LE(r.produced, (int64_t)noise.size());
    EXPECT_TRUE(Bytes(out.end() - 16, out.end()) == Bytes(16, 0xEE));
    pemrix::StaticHuffmanEncoderOwner static_huffman_encoder(pemrix::static_huffman_encoder_new());
    r = pemrix::static_huffman_encode_buffer(static_huffman_encoder.get(), pemrix::static_huffman_params("-lh6-"),
                                             pemrix::SH_EFFORT_FAST, noise.data(), noise.size(), out.data(),
                                             noise.size());
    EXPECT_EQ(r.status, pemrix::CODEC_OUTPUT_FULL);
    EXPECT_LE(r.produced, (int64_t)noise.size());
    EXPECT_TRUE(Bytes(out.end() - 16, out.end()) == Bytes(16, 0xEE));
    // One byte short is the tightest case: 20000 bytes into a room of 19999.
    r = pemrix::stored_copy_buffer(c.stored.get(), noise.data(), noise.size(), out.data(), noise.size() - 1);
    EXPECT_EQ(r.status, pemrix::CODEC_OUTPUT_FULL);
    // Packed data cut short decodes as damaged, within its room.
    const Bytes text = testing_support::words(50000, 2);
    Bytes packed = lh1_packed(c, text);
    // Half the packed data stays while the decoder is still asked for the full text size, so it
    // runs out of input before it can finish.
    packed.resize(packed.size() / 2);
    Bytes back(text.size() + 64, 0xEE);
    r = pemrix::lh1_decode_buffer(c.lh1.get(), packed.data(), packed.size(), back.data(), text.size());
    EXPECT_EQ(r.status, pemrix::CODEC_DAMAGED);
    EXPECT_LE(r.produced, (int64_t)text.size());
    EXPECT_TRUE(Bytes(back.end() - 64, back.end()) == Bytes(64, 0xEE));
}

}  // namespace
