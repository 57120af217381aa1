// The "-lh1-" encoder and decoder: known byte streams, the steps the match finder chooses,
// byte-for-byte agreement with the plain reference coder, round trips, damaged input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "base/messages.h"
#include "base/settings.h"
#include "engine/decoder.h"
#include "progress/progress.h"
#include "lh1_harness.h"
#include "reference_lh1.h"
#include "test_support.h"

using namespace pemrix;

using namespace lh1_harness;
using testing_support::crc16;

namespace {

// Sends byte vectors through the "-lh1-" encoder and decoder and holds the results against fixed
// bytes, expected steps and the reference coder. Inputs made by the helpers go through freeze and
// melt, which run the member functions over temporary files; expect_agreement does this with both
// coders at once, and steps_of turns a packed stream back into literals and matches. Text mode,
// quiet and test-only are shared settings that the coding picks up by itself, so a test sets them
// before the call and the fixture resets them before each test. Two tests work below that level,
// one writing its stream symbol by symbol and one calling lh1_decode directly.
Bytes repeated(const Bytes& piece, size_t times) {
    Bytes out;
    for (size_t i = 0; i < times; i++) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A 60-byte block, other bytes, and the block again at the given distance.
Bytes block_again_at(int distance) {
    // The filler takes up the distance less the block's own 60 bytes: for 4036 it is 3976 bytes
    // long, and the second block starts 4036 bytes after the first. A distance below 60 would turn
    // into a huge size in the cast.
    Bytes block = testing_support::noise(60, 11);
    return concat({block, testing_support::noise((size_t)distance - 60, 12), block});
}

struct NamedInput {
    std::string name;
    Bytes data;
};

// Many sizes sit beside a limit of the coder: 59 and 61 around the longest match of 60, 4036 and
// 4037 on both sides of the farthest distance the encoder uses, and 4000 bytes of noise followed
// by 540 of pattern so that the repeats run across position 4096.
std::vector<NamedInput> round_trip_inputs() {
    Bytes pattern60 = testing_support::noise(60, 5);
    return {
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"two equal bytes", {0x20, 0x20}},
        {"59 spaces", Bytes(59, ' ')},
        {"61 spaces and x", concat({Bytes(61, ' '), {'x'}})},
        {"run of 5000 zeros", Bytes(5000, 0)},
        {"run of 70000 0xFF", Bytes(70000, 0xFF)},
        {"alternating pair", repeated({0x01, 0x02}, 3000)},
        {"random bytes", testing_support::noise(60000, 1)},
        {"random over four letters", testing_support::noise(120000, 2, 4)},
        {"text rebuilding the model", testing_support::words(400000, 3)},
        {"60-byte block repeated", repeated(pattern60, 500)},
        {"block again at 4036", block_again_at(4036)},
        {"block again at 4037", block_again_at(4037)},
        {"blocks across the window end", concat({testing_support::noise(4000, 6), repeated(pattern60, 9)})},
        {"all byte values", [] {
             Bytes b;
             // The first pass counts through all 256 values. The second steps by 2 and wraps in
             // the cast to a byte, so it runs through 0 to 254 twice; later passes step wider
             // still.
             for (int r = 0; r < 40; r++)
                 for (int v = 0; v < 256; v++) b.push_back((uint8_t)(v * (r + 1)));
             return b;
         }()},
        {"text with line ends", testing_support::line_end_text(30000, 4)},
    };
}

// Gives each test fresh settings and holds the comparison of both coders that several tests share.
class Lh1Codec : public ::testing::Test {
  protected:
    void SetUp() override {
        // The settings outlive a test, so a text mode or test-only flag left by one would change
        // the next. Quiet is set after the reset, which could otherwise undo it.
        reset_settings();
        settings_for_parsing().quiet = 1;
    }
    // What a failed read or write names.
    NamedFiles named{"source", "target.lzh"};

    // Both coders on data: same bytes, sizes and CRC; both decoders bring data back.
    static void expect_agreement(const Bytes& data, bool text_mode = false) {
        // freeze has no argument for text mode and works from the setting, while the reference is
        // told directly; both must get the same value or the streams differ.
        settings_for_parsing().text_mode = (int16_t)text_mode;
        Frozen fast = freeze(data);
        reference_lh1::Frozen plain = reference_lh1::freeze(data, text_mode);
        // Sizes come first because std::mismatch below walks the reference's stream for the length
        // of the other one and would run past the end of a shorter one.
        ASSERT_EQ(fast.packed.size(), plain.packed.size());
        ASSERT_TRUE(fast.packed == plain.packed) << "first difference at byte "
            << (std::mismatch(fast.packed.begin(), fast.packed.end(), plain.packed.begin()).first -
                fast.packed.begin());
        EXPECT_EQ(fast.packed_size, (int32_t)fast.packed.size());
        EXPECT_EQ(fast.original, plain.original_size);
        EXPECT_EQ(fast.crc, plain.crc);
        // Melting with text mode off keeps the CRs that freezing added, so the output can be
        // compared with the packed member's original size and with the reference, which is given
        // no text mode here.
        settings_for_parsing().text_mode = 0;
        Melted back = melt(fast.packed, fast.original);
        reference_lh1::Melted plain_back = reference_lh1::melt(fast.packed, fast.original);
        EXPECT_EQ(back.crc, fast.crc);
        EXPECT_EQ((int32_t)back.output.size(), fast.original);
        EXPECT_TRUE(back.output == plain_back.output);
        // In text mode the output still holds the added CRs and so differs from data wherever data
        // has a line feed.
        if (!text_mode) {
            EXPECT_TRUE(back.output == data);
        }
    }
};

TEST_F(Lh1Codec, KnownInputsGiveKnownBytes) {
    struct Case {
        std::string input;
        Bytes packed;
    };
    // Fixed streams catch what a comparison of the two coders can't: a mistake that both make
    // alike. Each one is checked in both directions.
    const Case cases[] = {
        {"abc", {0xF6, 0xFB, 0xBD, 0xE0}},
        {std::string(100, 'a'), {0xF6, 0xFB, 0x40, 0x16, 0x00, 0x00}},
        {"   abc", {0x8C, 0x00, 0x7B, 0x7D, 0xDE, 0xF0}},
        {"abcabcabcabc", {0xF6, 0xFB, 0xBD, 0xF2, 0x40, 0x20}},
        {std::string(10, '\0'), {0xC6, 0x49, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input.size());
        Bytes data = bytes_of(c.input);
        Frozen fast = freeze(data);
        EXPECT_EQ(fast.packed, c.packed);
        EXPECT_EQ(fast.packed_size, (int32_t)c.packed.size());
        EXPECT_EQ(fast.original, (int32_t)data.size());
        EXPECT_EQ(fast.crc, crc16(data));
        EXPECT_EQ(reference_lh1::freeze(data).packed, c.packed);
        Melted back = melt(c.packed, (int32_t)data.size());
        EXPECT_EQ(back.output, data);
        EXPECT_EQ(back.crc, crc16(data));
    }
}

TEST_F(Lh1Codec, MatchFinderChoosesTheseSteps) {
    struct Case {
        const char* what;
        std::string input;
        std::vector<Step> steps;
    };
    // The steps of a case add up to its input: 1 + 60 + 39 = 100 for the run. A match may be
    // longer than its distance, as in 9 bytes from 3 back, because it goes on copying bytes it has
    // just produced. In "abcdYabcdXabcd" the last abcd could come from 10 back or 5 back, and 5 is
    // expected. The string with zeros is given its length of 8, or it would end at the first zero.
    const Case cases[] = {
        {"a run: one literal, then matches at distance 1 cut to the rest", std::string(100, 'a'),
         {literal('a'), match(60, 1), match(39, 1)}},
        {"leading spaces match the initial window", "   abc",
         {match(3, 1), literal('a'), literal('b'), literal('c')}},
        {"the 60 bytes behind the initial spaces hold zeros", "   ", {match(3, 1)}},
        {"59 leading spaces keep only the initial string at 3976", std::string(100, ' '),
         {match(60, 60), match(40, 1)}},
        {"a repeat longer than its distance", "abcabcabcabc",
         {literal('a'), literal('b'), literal('c'), match(9, 3)}},
        {"of two equally long candidates on the path the nearer wins", "abcdYabcdXabcd",
         {literal('a'), literal('b'), literal('c'), literal('d'), literal('Y'), match(4, 5), literal('X'),
          match(4, 5)}},
        {"a match longer than the rest is cut, and a rest of two goes out as literals",
         std::string("xy\0\0\0qxy", 8),
         {literal('x'), literal('y'), literal('\0'), literal('\0'), literal('\0'), literal('q'), literal('x'),
          literal('y')}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = bytes_of(c.input);
        Frozen fast = freeze(data);
        // Compared as text so that a failure can be read: the run of 100 shows as "L97 M60@1
        // M39@1".
        EXPECT_EQ(describe(steps_of(fast.packed, (int32_t)data.size())), describe(c.steps));
    }
}

TEST_F(Lh1Codec, DecodingStartsFromSpacesAndZeros) {
    // Before the first byte, 1 to 4036 bytes back lie spaces, 4037 to 4096 back zeros.
    struct Case {
        unsigned position;  // distance - 1
        Bytes copied;       // what a first match of 3 copies
    };
    const Case cases[] = {
        {0, {' ', ' ', ' '}},
        {4035, {' ', ' ', ' '}},
        {4036, {0, ' ', ' '}},  // from the last zero on into the spaces
        {4095, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        // The stream is written step by step with the model, because the encoder uses no distance
        // above 4036 and could not be made to produce the last two cases.
        io_streams::MemorySink packed;
        auto out = std::make_unique<BitOutput>();
        auto model = std::make_unique<HuffmanModel>();
        start_bit_output(*out, io_streams::memory_sink(&packed));
        start_model(*model);
        // Symbols from 256 on are matches of length symbol - 253, so 256 is the shortest one, 3
        // bytes.
        encode_symbol(*model, *out, 256);  // a match of 3
        encode_position(*out, c.position);
        // A literal after the match shows that the decoder goes on at the right bit once it has
        // read the position. It also makes the output 4 bytes, the size given to melt.
        encode_symbol(*model, *out, 'x');
        // Has to come before the bytes are copied, since the last bits may not fill a byte and
        // would be missing from the sink.
        flush_bits(*out);
        Bytes data = packed.bytes;
        Bytes expected = c.copied;
        expected.push_back('x');
        EXPECT_EQ(melt(data, 4).output, expected);
        EXPECT_EQ(reference_lh1::melt(data, 4).output, expected);
        // The same after members that leave the decoder's history as it started (a short
        // one) and changed (one longer than a block of output).
        for (size_t before : {(size_t)100, (size_t)100000}) {
            SCOPED_TRACE(before);
            Bytes earlier = testing_support::words(before, 3);
            EXPECT_EQ(melt(freeze(earlier).packed, (int32_t)before).output, earlier);
            EXPECT_EQ(melt(data, 4).output, expected);
        }
    }
}

TEST_F(Lh1Codec, MatchesReachBackExactly4036Bytes) {
    struct Case {
        int distance;
        bool found;
    };
    // A position can express distances up to 4096, so 4037 would be decodable; the limit tested
    // here is the encoder's own.
    for (Case c : {Case{4036, true}, Case{4037, false}}) {
        SCOPED_TRACE(c.distance);
        Bytes data = block_again_at(c.distance);
        Frozen fast = freeze(data);
        std::vector<Step> steps = steps_of(fast.packed, (int32_t)data.size());
        bool found = false;
        for (const Step& s : steps) {
            // A literal's value is its byte and not a distance, so it must stay out of the check
            // below.
            if (s.length == 0) continue;
            EXPECT_LE(s.value, 4036);
            // Only the whole block at the exact distance counts. Shorter matches that turn up by
            // chance in the noise don't make the 4037 case fail.
            found = found || (s.length == 60 && s.value == c.distance);
        }
        EXPECT_EQ(found, c.found);
    }
}

TEST_F(Lh1Codec, AgreesWithTheReferenceAndComesBack) {
    for (const NamedInput& input : round_trip_inputs()) {
        SCOPED_TRACE(input.name);
        expect_agreement(input.data);
    }
}

TEST_F(Lh1Codec, TextModeCodesLineEndsAsCarriageReturnLineFeed) {
    const Bytes inputs[] = {
        bytes_of("one\ntwo\n\nthree"),
        bytes_of("\n"),
        testing_support::words(50000, 8),
        Bytes(3000, '\n'),
    };
    for (const Bytes& data : inputs) {
        SCOPED_TRACE(data.size());
        expect_agreement(data, true);
        // expect_agreement has switched text mode off again, so it is set once more, this time for
        // both freezing and melting.
        settings_for_parsing().text_mode = 1;
        Frozen fast = freeze(data);
        int32_t line_feeds = (int32_t)std::count(data.begin(), data.end(), '\n');
        // Each line feed counts twice, once for its added CR: the first input has 14 bytes with 3
        // line feeds and gives 17.
        EXPECT_EQ(fast.original, (int32_t)data.size() + line_feeds);
        // Melted in text mode the CRs go again; the CRC covers them.
        Melted back = melt(fast.packed, fast.original);
        EXPECT_EQ(back.output, data);
        EXPECT_EQ(back.crc, fast.crc);
    }
}

TEST_F(Lh1Codec, CorpusFilesAgreeWithTheReference) {
    std::vector<std::string> files = testing_support::corpus_files();
    // Without the corpus the test is reported as skipped and not as passed, so a run shows that
    // this comparison did not take place.
    if (files.empty()) GTEST_SKIP() << testing_support::CORPUS_MISSING;
#ifdef NDEBUG
    const size_t limit = SIZE_MAX;
#else
    const size_t limit = 48 * 1024;  // slow builds check the start of each file
#endif
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        Bytes data = testing_support::read_file(path);
        if (data.size() > limit) data.resize(limit);
        expect_agreement(data);
    }
}

TEST_F(Lh1Codec, OutputNeverDependsOnAnEarlierMember) {
    // Such short members depend heavily on the starting window and a fresh model: zeros and spaces
    // match what lies there at the start, so a leftover byte or count could change their few
    // steps.
    const Bytes shorts[] = {bytes_of("ab"), bytes_of("abc"), Bytes(7, 0), bytes_of("   "), Bytes(59, 0)};
    std::vector<Bytes> first;
    for (const Bytes& s : shorts) first.push_back(freeze(s).packed);
    for (size_t i = 0; i < std::size(shorts); i++) {
        SCOPED_TRACE(i);
        freeze(testing_support::words(20000, (unsigned)i));  // leaves window, trees and model full
        // The long member is frozen and then another is frozen and melted, so that both directions
        // have been at work before the short one is coded again.
        melt(freeze(testing_support::noise(9000, (unsigned)i)).packed, 9000);
        EXPECT_EQ(freeze(shorts[i]).packed, first[i]);
    }
}

TEST_F(Lh1Codec, EmptyAndShrunkSourcesWriteNothing) {
    struct Case {
        const char* what;
        Bytes data;
        int32_t size;
    };
    // Size 0 ends the work before the source is read, even with bytes waiting there. In the last
    // case the size promises 5000 bytes and the first read finds none.
    const Case cases[] = {
        {"size 0", {}, 0},
        {"size 0 although bytes follow", bytes_of("abc"), 0},
        {"the file shrank to nothing after its size was taken", {}, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Frozen fast = freeze(c.data, c.size);
        EXPECT_TRUE(fast.packed.empty());
        // freeze presets both sizes to -1, so a 0 here was really stored by freeze_member.
        EXPECT_EQ(fast.packed_size, 0);
        EXPECT_EQ(fast.original, 0);
        EXPECT_EQ(fast.crc, 0);
    }
}

TEST_F(Lh1Codec, SizeOnlyScalesTheDisplay) {
    // The whole source is coded whatever size said.
    Bytes data = testing_support::words(3000, 9);
    // One far too small, one short by a byte, one over by a byte and one huge. Size 0 is left out
    // because it does matter: it means an empty member, as the test before this one checks.
    for (int32_t size : {1, 2999, 3001, 1 << 30}) {
        SCOPED_TRACE(size);
        Frozen fast = freeze(data, size);
        EXPECT_EQ(fast.original, 3000);
        EXPECT_EQ(fast.packed, reference_lh1::freeze(data).packed);
    }
}

TEST_F(Lh1Codec, ZeroOrNegativeSizeMeltsNothing) {
    for (int32_t size : {0, -1, -70000}) {
        SCOPED_TRACE(size);
        // These bytes are the complete stream of "abc", so the empty output is due to the size
        // alone and not to the data.
        Melted back = melt({0xF6, 0xFB, 0xBD, 0xE0}, size);
        EXPECT_TRUE(back.output.empty());
        EXPECT_EQ(back.crc, 0);
    }
}

// Damaged data either decodes within its packed bytes to a wrong CRC (then exactly as the
// reference does), or needs input beyond them and stops a few bytes past their end.
TEST_F(Lh1Codec, DamagedDataStopsOrGivesAWrongCrc) {
    Bytes data = testing_support::words(60000, 10);
    Frozen good = freeze(data);
    // A fixed seed damages the same bytes in each run, so a failure can be repeated.
    std::mt19937 rng(77);
    // With stops set, the decoder must run out of input; without it, either outcome is accepted
    // and checked by its own branch below.
    struct Case {
        std::string what;
        Bytes packed;
        bool stops;
    };
    std::vector<Case> cases = {
        {"no data at all", {}, true},
        {"one byte left", Bytes(good.packed.begin(), good.packed.begin() + 1), true},
        {"cut in half", Bytes(good.packed.begin(), good.packed.begin() + good.packed.size() / 2), true},
        {"random bytes", testing_support::noise(5000, 13), true},
        {"all ones", Bytes(3000, 0xFF), true},
    };
    Bytes flipped = good.packed;
    // The value is 1 to 255 and not 0, so each XOR really changes the byte it hits.
    for (int i = 0; i < 20; i++) flipped[rng() % flipped.size()] ^= (uint8_t)(1 + rng() % 255);
    cases.push_back({"bytes changed here and there", flipped, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Melted back = melt(c.packed, (int32_t)data.size());
        // The last match may start one byte before the requested end and be 60 long: 59999 + 60 =
        // 60059, which is 59 over.
        EXPECT_LE(back.output.size(), data.size() + 59);
        reference_lh1::Melted plain = reference_lh1::melt(c.packed, (int32_t)data.size());
        // For the case without data the bound below comes to (0 + 16) * 8 * 60 = 7680 bytes.
        if (back.damaged) {
            // Every step takes at least one bit: what came out is bounded by the bits there.
            EXPECT_LE(back.output.size(), (c.packed.size() + 16) * 8 * 60);
            // Compares over the length of the decoder's output only, as the reference may have
            // gone on further; it must not have produced less.
            EXPECT_TRUE(std::equal(back.output.begin(), back.output.end(), plain.output.begin()));
        } else {
            EXPECT_GE(back.output.size(), data.size());
            EXPECT_NE(back.crc, good.crc);
            EXPECT_TRUE(back.output == plain.output);
            EXPECT_EQ(back.crc, plain.crc);
        }
        // Stands after both branches, so a case that had to stop but decoded to the end fails
        // here.
        if (c.stops) {
            EXPECT_TRUE(back.damaged);
        }
    }
    // The last byte missing: its bits read as zeros, which may or may not be what was there.
    Melted short_by_one = melt(Bytes(good.packed.begin(), good.packed.end() - 1), (int32_t)data.size());
    // One missing byte lies within the few that the decoder supplies itself before it gives up.
    // The output isn't compared, as it depends on what the lost bits were.
    EXPECT_FALSE(short_by_one.damaged);
}

// The decoder takes no byte beyond the member's packed data from its source, whatever
// follows there, and counts beyond 32 bits.
TEST_F(Lh1Codec, DecodingTakesOnlyThePackedData) {
    // One decoder serves every member here and the long run after them, so each call but the first
    // also starts from a used one.
    Lh1DecoderOwner decoder(lh1_decoder_new());
    for (const Bytes& data : {bytes_of("abc"), testing_support::words(70000, 4), Bytes(3, 0)}) {
        SCOPED_TRACE(data.size());
        Frozen good = freeze(data);
        Bytes with_more = good.packed;
        with_more.insert(with_more.end(), 5000, 0xA5);  // the next member's bytes
        io_streams::MemorySource source = io_streams::source_over(with_more);
        io_streams::MemorySink sink;
        CodecResult r = lh1_decode(decoder.get(), DecodeRequest{io_streams::memory_source(&source),
                                                           (int64_t)good.packed.size(), (int64_t)data.size(),
                                                           io_streams::memory_sink(&sink), false, {nullptr, nullptr}});
        EXPECT_EQ(r.status, CODEC_OK);
        // The packed size is the only sign of where the member ends. A decoder that filled its
        // buffer without minding it would leave the source inside the 0xA5 bytes, and the next
        // member would be read from the wrong place.
        EXPECT_EQ(source.at, good.packed.size());
        EXPECT_EQ(r.consumed, (int64_t)good.packed.size());
        EXPECT_EQ(sink.bytes, data);
        EXPECT_EQ(r.crc, good.crc);
    }
    // A claimed size beyond 32 bits over a long run: the count does not wrap, the data
    // ends, and the decoding stops there.
    Frozen run = freeze(Bytes(100000, 'z'));
    // The size claimed below, 2^33, has only zeros in its low 32 bits. Cut to 32 bits it would be
    // 0, and decoding would end at once without damage or output.
    io_streams::MemorySource source = io_streams::source_over(run.packed);
    uint64_t produced = 0;
    CodecResult r = lh1_decode(decoder.get(), DecodeRequest{io_streams::memory_source(&source), (int64_t)run.packed.size(),
                                                       (int64_t)1 << 33, testing_support::counting_sink(&produced),
                                                       false, {nullptr, nullptr}});
    EXPECT_EQ(r.status, CODEC_DAMAGED);
    // The count must agree with what the sink received even when decoding stops early, and the
    // 100000 genuine bytes must be among it.
    EXPECT_EQ(r.produced, (int64_t)produced);
    EXPECT_GE(produced, 100000u);
    EXPECT_LE(produced, (run.packed.size() + 16) * 8 * 60);
}

TEST_F(Lh1Codec, DisplayShowsVerbsAndPercentage) {
    // Packed while quiet is still on, so this stream is ready before any display is captured.
    Bytes packed = freeze(bytes_of("abc")).packed;
    settings_for_parsing().quiet = 0;
    progress_terminal = 1;  // the whole display, as on a terminal
    struct Case {
        Bytes data;
        std::string final_line;
    };
    const Case cases[] = {
        {bytes_of("abc"), "member - Frozen(100%)\n"},            // 4 of 3 bytes: 133, shown as 100
        {Bytes(100, 'a'), "member - Frozen(6%)\n"},              // 6 of 100 bytes
        {{}, "member - Frozen(100%)\n"},                         // nothing read
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.final_line);
        // Each case passes a size of 100, yet the percentage goes by the bytes actually read:
        // "abc" would otherwise show 4% and not 100%.
        std::string shown = io_streams::printed_by([&] { freeze(c.data, 100); });
        EXPECT_NE(shown.find("member - Freezing:"), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.final_line), std::string::npos) << shown;
    }
    for (int test_only : {0, 1}) {
        settings_for_parsing().test_only = (int16_t)test_only;
        std::string shown = io_streams::printed_by([&] { melt(packed, 3); });
        EXPECT_NE(shown.find(test_only ? "member - Testing:" : "member - Melting:"), std::string::npos) << shown;
        // Two blanks bring "Tested" and "Melted" to the eight characters of "Testing:" and
        // "Melting:".
        EXPECT_NE(shown.find(test_only ? "member - Tested  \n" : "member - Melted  \n"), std::string::npos)
            << shown;
    }
    // This is a variable of its own and not one of the settings, so the test puts it back itself.
    progress_terminal = -1;
}

using Lh1CodecDeathTest = Lh1Codec;

// Compresses data onto a device that refuses every write; returns only if nothing noticed.
void freeze_to_full_device(const Bytes& data) {
    FILE* in = io_streams::stream_holding(data);
    FILE* out = std::fopen("/dev/full", "wb");
    int32_t original, packed;
    freeze_member(in, out, (int32_t)data.size(), &original, &packed, "member");
    // Output still waiting in the stream's buffer has met no error yet; flushing sends it to the
    // device, so that ferror can tell.
    std::fflush(out);
    // Reaching this line means that freeze_member returned. Neither 3 nor 0 is the exit code 1
    // that the test expects, so both make it fail, and the number tells whether the stream had
    // noted an error.
    std::exit(std::ferror(out) ? 3 : 0);
}

// Suites whose name ends in DeathTest are run by googletest before the others.
TEST_F(Lh1CodecDeathTest, RefusedOutputEndsThroughWriteFailure) {
    // In this style the child process starts the test program anew and runs just this test up to
    // the exit check, so it doesn't inherit the state of threads from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FILE* probe = std::fopen("/dev/full", "wb");
    if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
    std::fclose(probe);
    // Noise hardly shrinks, so there is plenty of output to be refused while freeze_member is
    // still at work.
    Bytes data = testing_support::noise(100000, 14);
    // Both must hold: exit code 1, and the archive name from the fixture in what the child wrote
    // to standard error.
    EXPECT_EXIT(freeze_to_full_device(data), ::testing::ExitedWithCode(1), "target.lzh");
}

}  // namespace
