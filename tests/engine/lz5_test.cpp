// The "-lz5-" decoder: fixed vectors, round trips through the tests' own encoder, and the
// fast decoder against the step-by-step one on valid, damaged and random data.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "archive_builder.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "progress/progress.h"
#include "io_streams.h"
#include "lz5_fixture.h"

using namespace pemrix;

using namespace io_streams;
using namespace lz5_fixture;
using testing_support::crc16;
using testing_support::to_bytes;

namespace {

// crc covers the decoded bytes while output holds what was written, so in text mode the two can
// describe different data.
struct Melted {
    Bytes output;
    uint16_t crc;
    bool damaged;
    long consumed;  // archive bytes read
};

// data is the member's whole packed data.
Melted melt(const Bytes& data, int32_t size) {
    FILE* archive = stream_holding(data);
    FILE* output = std::tmpfile();
    Melted m;
    // The text mode is taken from the global settings at this moment, so a test has to set it
    // before calling melt.
    MeltResult melted = melt_lz5(MemberData{archive, (int64_t)data.size(), size, "m.bin", settings.text_mode != 0}, output);
    m.crc = melted.crc;
    m.damaged = melted.damaged;
    m.output = stream_contents(output);
    // The stream position tells how far the decoder read, so it must be taken before the archive
    // is closed.
    m.consumed = std::ftell(archive);
    std::fclose(archive);
    std::fclose(output);
    return m;
}

// Each test starts from reset settings with the progress display silenced; the progress test turns
// it on again for itself.
class Lz5 : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_settings();
        settings_for_parsing().quiet = 1;
    }
};

Bytes repeated(uint8_t value, size_t n) {
    return Bytes(n, value);
}

// size is the count of decoded bytes asked for and need not fit data: data may end early, and a
// last copy may run past size.
struct VectorCase {
    const char* what;
    Bytes data;
    int32_t size;
    Bytes output;  // as written (text mode drops CR and 0x1A)
    Bytes decoded;  // as checksummed; empty: the same as output
    int text_mode;
};

TEST_F(Lz5, Vectors) {
    // With only the flag byte 0x00 present, both bytes of the copy read as 0xFF: position 0xFFF =
    // 4095, length 15 + 3 = 18. That gives one space from the ring's last place, then 13 zeros and
    // 4 ones from its start.
    Bytes ring_end = {' '};  // a copy from 4095 wraps to the 13 zeros and the 1s
    ring_end.insert(ring_end.end(), 13, 0x00);
    ring_end.insert(ring_end.end(), 4, 0x01);
    Bytes after_group = to_bytes("abcdefg");
    after_group.insert(after_group.end(), {0x00, 0x01, 0x02, 'z'});
    // A flag byte serves eight items, lowest bit first, 1 for a literal and 0 for a copy. A copy's
    // first byte is the low part of the ring position, the high nibble of the second its top four
    // bits, and the low nibble plus 3 the length. So 0x00 0xD0 copies 3 bytes from 0xD00 = 3328,
    // where the initial ring holds 0, 1, 2, and 0xD2 copies 5 although size is 3.
    const VectorCase cases[] = {
        {"eight literals", {0xFF, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68}, 8, to_bytes("abcdefgh"), {}, 0},
        {"ascending run", {0x00, 0x00, 0xD0}, 3, {0x00, 0x01, 0x02}, {}, 0},
        {"descending run", {0x00, 0x00, 0xE0}, 3, {0xFF, 0xFE, 0xFD}, {}, 0},
        {"copy at the write position", {0x00, 0xEE, 0xFF}, 18, repeated(' ', 18), {}, 0},
        {"new flag byte after a copy as eighth item",
         {0x7F, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 0x00, 0xD0, 0xFF, 'z'}, 11, after_group, {}, 0},
        {"copy ends past the size", {0x00, 0x00, 0xD2}, 3, {0x00, 0x01, 0x02, 0x03, 0x04}, {}, 0},
        {"past the end: literals 0xFF", {}, 3, {0xFF, 0xFF, 0xFF}, {}, 0},
        {"past the end inside a copy item", {0x00, 0x00}, 5, repeated(0x00, 18), {}, 0},
        {"past the end: both copy bytes", {0x00}, 3, ring_end, {}, 0},
        {"size 0", {0xFF, 0x61}, 0, {}, {}, 0},
        {"negative size", {0xFF, 0x61}, -7, {}, {}, 0},
        {"text mode", {0xFF, 'a', 0x0D, 0x0A, 0x1A, 'b'}, 5, to_bytes("a\nb"), {'a', 0x0D, 0x0A, 0x1A, 'b'}, 1},
    };
    for (const VectorCase& c : cases) {
        settings_for_parsing().text_mode = (int16_t)c.text_mode;
        Melted m = melt(c.data, c.size);
        EXPECT_EQ(m.output, c.output) << c.what;
        // The checksum is taken before text mode drops anything: the text case writes 3 bytes but
        // is checksummed over all 5.
        EXPECT_EQ(m.crc, crc16(c.decoded.empty() ? c.output : c.decoded)) << c.what;
        EXPECT_EQ(lz5_decode_plain(c.data, c.size), c.decoded.empty() ? c.output : c.decoded) << c.what;
        EXPECT_FALSE(m.damaged) << c.what;
        EXPECT_LE(m.consumed, (long)c.data.size()) << c.what;
        // With nothing to decode, not even the first flag byte may be read.
        if (c.size <= 0) {
            EXPECT_EQ(m.consumed, 0) << c.what;
        }
    }
}

struct RoundTrip {
    const char* what;
    Bytes input;
};

// The cast wraps after 255, so the values cycle with a period of 256.
Bytes ascending_bytes(size_t n) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = (uint8_t)i;
    return b;
}

Bytes blocky_random(size_t n, unsigned seed) {
    // Random stretches mixed with repeats of earlier ones at every distance.
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        if (b.size() > 20 && rng() % 3 != 0) {
            // The distance back runs from 1 to 4200, slightly more than the 4096 places of the
            // ring, so some repeats lie out of a copy's reach.
            size_t from = b.size() - 1 - rng() % std::min<size_t>(b.size() - 1, 4200);
            size_t len = 1 + rng() % 40;
            // Reading from the growing buffer lets a repeat overlap itself: at distance 1 it
            // duplicates the last byte len times.
            for (size_t k = 0; k < len && b.size() < n; ++k) b.push_back(b[from + k]);
        } else {
            b.push_back((uint8_t)rng());
        }
    }
    return b;
}

// A real text: paper1 of the corpus, else a chapter of the repository's test files.
Bytes sample_text() {
    std::vector<std::string> files = testing_support::corpus_files();
    for (const std::string& f : testing_support::repository_files()) files.push_back(f);
    // The names form the outer loop, so paper1 wins wherever it stands in the list, even behind
    // the chapter.
    for (const char* wanted : {"paper1", "alice_chapter1.txt"}) {
        for (const std::string& f : files) {
            if (f.find(wanted) != std::string::npos) return testing_support::read_file(f);
        }
    }
    // Generated text keeps the test running where neither file is present.
    return testing_support::line_end_text(60000, 4);
}

TEST_F(Lz5, RoundTripsThroughOwnEncoder) {
    const RoundTrip cases[] = {
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0x20}},
        {"run", repeated('a', 10000)},
        {"spaces from the start", repeated(' ', 5000)},
        {"zeros", repeated(0x00, 3000)},
        {"ascending bytes", ascending_bytes(70000)},
        {"random", testing_support::noise(100000, 9)},
        {"small alphabet", testing_support::noise(200000, 10, 3)},
        {"repeats at every distance", blocky_random(150000, 12)},
        {"text", sample_text()},
    };
    // Sums the encoder's statistics over all inputs and both seeds, since no single input has to
    // produce every kind of copy.
    Lz5Stats total;
    for (const RoundTrip& c : cases) {
        for (unsigned seed = 0; seed < 2; ++seed) {
            Lz5Stats stats;
            Bytes packed = lz5_encode(c.input, seed, &stats);
            Melted m = melt(packed, (int32_t)c.input.size());
            ASSERT_EQ(m.output.size(), c.input.size()) << c.what;
            // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole buffers of up to
            // 200000 bytes.
            EXPECT_TRUE(m.output == c.input) << c.what << " seed " << seed;
            EXPECT_EQ(m.crc, crc16(c.input)) << c.what;
            total.copies += stats.copies;
            total.copies_at_write_position += stats.copies_at_write_position;
            total.overlapping_copies += stats.overlapping_copies;
            total.wrapping_copies += stats.wrapping_copies;
            total.copies_from_initial += stats.copies_from_initial;
        }
    }
    // The table reaches every kind of copy the decoder distinguishes.
    EXPECT_GT(total.copies_at_write_position, 0);
    EXPECT_GT(total.overlapping_copies, 0);
    EXPECT_GT(total.wrapping_copies, 0);
    EXPECT_GT(total.copies_from_initial, 0);
}

// Damage anywhere yields the full size, or, when the decoding needs more than the packed
// bytes, stops a few bytes past them; the fast decoder agrees with the step-by-step one byte
// for byte as far as it goes, whatever the data.
TEST_F(Lz5, DamagedAndRandomDataMatchStepByStepDecoder) {
    Bytes input = blocky_random(60000, 21);
    Bytes packed = lz5_encode(input, 1);
    // The fixed seed makes every run try the same damage, so a reported trial number can be
    // reproduced.
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        Bytes data;
        int32_t size;
        if (trial < 10) {
            // The remainder is below packed.size(), so at least one byte is always cut off.
            data.assign(packed.begin(), packed.begin() + (long)(rng() % packed.size()));  // truncated
            size = (int32_t)input.size();
        } else if (trial < 25) {
            data = packed;
            // The mask is 1 to 255, never 0, so each hit really changes the byte it falls on.
            for (int k = 0; k < 1 + trial % 4; ++k) data[rng() % data.size()] ^= (uint8_t)(1 + rng() % 255);
            size = (int32_t)input.size();
        } else {
            // Up to 2999 bytes of noise against a size of up to 39999, so the data may well run
            // out before the size is reached.
            data = testing_support::noise(rng() % 3000, (unsigned)trial);
            size = (int32_t)(rng() % 40000);
        }
        Melted m = melt(data, size);
        Bytes plain = lz5_decode_plain(data, size);
        // The last copy can start with one byte still wanted and write 18, which makes size - 1 +
        // 18 = size + 17 the longest output.
        ASSERT_LE(m.output.size(), (size_t)size + 17) << trial;
        EXPECT_LE(m.consumed, (long)data.size()) << trial;
        if (m.damaged) {
            // At most 18 bytes per byte taken, and only a few bytes taken past the data.
            EXPECT_LE(m.output.size(), (data.size() + 8 + 17) * 18) << trial;
            // Only the part decoded before the stop is compared; this form of std::equal needs
            // plain to be at least as long as m.output.
            EXPECT_TRUE(std::equal(m.output.begin(), m.output.end(), plain.begin())) << trial;
            continue;
        }
        ASSERT_GE(m.output.size(), (size_t)size) << trial;
        EXPECT_TRUE(m.output == plain) << trial;
        EXPECT_EQ(m.crc, crc16(plain)) << trial;
        // Trials below 25 derive from the packed input, so their checksum must give the damage
        // away; the later ones are noise unrelated to it.
        if (trial < 25) {
            EXPECT_NE(m.crc, crc16(input)) << trial;
        }
    }
}

// Runs a two-byte member through melting and testing and compares the terminal output byte for
// byte.
TEST_F(Lz5, ProgressNamesTheMemberAndWhatIsDone) {
    settings_for_parsing().quiet = 0;
    progress_terminal = 1;
    progress_glyphs = 0;
    for (int test_only = 0; test_only <= 1; ++test_only) {
        settings_for_parsing().test_only = (int16_t)test_only;
        std::string out = printed_by([] { melt({0xFF, 'a', 'b'}, 2); });
        std::string verb = test_only ? "Testing" : "Melting";
        // The two spaces pad the word to the eight characters of "Melting:" or "Testing:", so it
        // overwrites the verb and its colon completely.
        std::string done = test_only ? "Tested  " : "Melted  ";
        // Each redraw returns to column one and moves up a line with ESC[A, then writes the name
        // line again; the final ESC[K erases the progress mark left on the line below.
        EXPECT_EQ(out, "\rm.bin - " + verb + ":\n\xF9\r\x1b[Am.bin - " + verb + ":\n\x03\r\x1b[Am.bin - " + done +
                           "\n\x1b[K");
    }
}

}  // namespace
