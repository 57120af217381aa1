// CRC-16 and the engine's byte movement: source with line-end conversion, decoded output,
// and, as the commands run them over streams, stored members and the failure exits of the
// copies.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "archive_builder.h"
#include "base/messages.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "engine/crc.h"
#include "engine/decoded_output.h"
#include "engine/source_reader.h"
#include "io_streams.h"

using namespace pemrix;

using namespace io_streams;
using testing_support::crc16;
using testing_support::to_bytes;

namespace {

// Checks the CRC-16 folding and the routines that move bytes into and out of members by comparing
// them with simple helpers: a bitwise crc16, with_cr_before_lf and without. The lower tests drive
// SourceReader and DecodedOutput over memory streams, with text mode passed as an argument. The
// others run store_member and the melt_stored pair over real FILE streams, where text mode comes
// from the settings. The last tests cover sources that are too short, archive data that is too
// short, and an output that refuses its bytes.
class EngineIo : public ::testing::Test {
  protected:
    // Several tests leave their own text_mode in the shared settings; without the reset, the
    // result of a test would depend on which ran before it.
    void SetUp() override { reset_settings(); }
};

TEST_F(EngineIo, CrcTableAndCheckValue) {
    EXPECT_EQ(crc_table[0], 0x0000);
    EXPECT_EQ(crc_table[1], 0xC0C1);
    // For byte 128 the single set bit reaches the low end after seven shifts, and the eighth
    // brings in the reflected polynomial, so this entry is the polynomial itself.
    EXPECT_EQ(crc_table[128], 0xA001);
    EXPECT_EQ(crc_table[255], 0x4040);
    Bytes digits = to_bytes("123456789");
    uint16_t crc = crc_fold(0, digits.data(), digits.size());
    // 0xBB3D is the published check value of this CRC-16 for the nine digits with a start value of
    // 0.
    EXPECT_EQ(crc, 0xBB3D);
    // An empty block must hand back the running value, not restart it.
    EXPECT_EQ(crc_fold(crc, digits.data(), 0), 0xBB3D);
}

// The eight-bytes-per-step folding against a bit-by-bit CRC, for every length around the
// step size, every alignment, and blocks split at every point.
TEST_F(EngineIo, BlockFoldingEqualsBitwiseCrc) {
    Bytes data = testing_support::noise(70000, 7);
    for (size_t offset = 0; offset < 8; ++offset) {
        // Lengths up to 39 give zero to four whole steps of eight, each with every remainder from
        // 0 to 7.
        for (size_t length = 0; length < 40; ++length) {
            Bytes piece(data.begin() + (long)offset, data.begin() + (long)(offset + length));
            EXPECT_EQ(crc_fold(0, data.data() + offset, length), crc16(piece)) << offset << " " << length;
        }
    }
    // A long run from an odd address: 65535 bytes are 8191 steps of eight and a remainder of
    // seven.
    EXPECT_EQ(crc_fold(0, data.data() + 3, 65535), crc16(Bytes(data.begin() + 3, data.begin() + 65538)));
    uint16_t whole = crc16(Bytes(data.begin(), data.begin() + 100));
    // The block function takes the first split bytes and the byte function the rest, so either can
    // carry on from the other's value; 0 and 100 leave all the work to one of them.
    for (size_t split = 0; split <= 100; ++split) {
        uint16_t crc = crc_fold(0, data.data(), split);
        for (size_t i = split; i < 100; ++i) crc = crc_fold_byte(crc, data[i]);
        EXPECT_EQ(crc, whole) << split;
    }
}

TEST_F(EngineIo, StartForgetsPendingLineFeedAndCount) {
    auto reader = std::make_unique<SourceReader>();
    Bytes line_feed = to_bytes("\n");
    Bytes nothing;
    MemorySource first = source_over(line_feed);
    MemorySource second = source_over(nothing);
    start_source_reader(*reader, memory_source(&first), true);
    // In text mode the single LF is delivered as CR and then LF. Only the CR has been taken here,
    // so the reader still owes the LF when it is started again.
    EXPECT_EQ(get_source_byte(*reader), 0x0D);
    EXPECT_EQ(reader->count, 1);
    start_source_reader(*reader, memory_source(&second), true);
    EXPECT_EQ(reader->count, 0);
    EXPECT_EQ(reader->crc, 0);
    // Reaching the end is not a delivered byte, so CRC and count stay at 0 below.
    EXPECT_EQ(get_source_byte(*reader), -1);  // the owed LF is gone
    EXPECT_EQ(reader->crc, 0);
    EXPECT_EQ(reader->count, 0);
}

// One copy through the engine: the input, the size asked for, and what must come out.
struct CopyCase {
    // size counts bytes of the input before any conversion and may be less than the input holds,
    // or negative; output is what the copy itself writes.
    const char* what;
    int text_mode;
    Bytes input;
    int32_t size;
    Bytes output;
};

// at must be below size. Every other byte is 'a', so the one LF is the only place where text mode
// can change anything.
Bytes with_lf_at(size_t size, size_t at) {
    Bytes data(size, 'a');
    data[at] = 0x0A;
    return data;
}

TEST_F(EngineIo, StoreMemberWritesArchivedForm) {
    Bytes big = testing_support::noise(40000, 3);
    // The two inputs put the LF on either side of the chunk border at 16384: as the first byte of
    // the second chunk, and below as the last byte of the first. The added CR makes 16391 bytes of
    // 16390 in both.
    Bytes lf_chunk_start = with_lf_at(16390, 16384);
    Bytes lf_chunk_end = with_lf_at(16390, 16383);
    const CopyCase cases[] = {
        {"text LF", 1, {0x61, 0x0A}, 2, {0x61, 0x0D, 0x0A}},
        {"text CR LF", 1, {0x0D, 0x0A}, 2, {0x0D, 0x0D, 0x0A}},
        {"text only LFs", 1, {0x0A, 0x0A}, 2, {0x0D, 0x0A, 0x0D, 0x0A}},
        {"text keeps 1A", 1, {0x1A, 0x0D}, 2, {0x1A, 0x0D}},
        {"text LF first in second chunk", 1, lf_chunk_start, 16390, with_cr_before_lf(lf_chunk_start)},
        {"text LF last in first chunk", 1, lf_chunk_end, 16390, with_cr_before_lf(lf_chunk_end)},
        {"text longer source", 1, to_bytes("a\nb\nc"), 3, to_bytes("a\r\nb")},
        {"binary longer source", 0, to_bytes("a\nb\nc"), 3, to_bytes("a\nb")},
        {"binary several chunks", 0, big, 40000, big},
        {"binary LF untouched", 0, {0x61, 0x0A}, 2, {0x61, 0x0A}},
        {"size 0", 1, to_bytes("abc"), 0, {}},
        {"negative size", 0, to_bytes("abc"), -4, {}},
    };
    for (const CopyCase& c : cases) {
        // store_member has no argument for the mode, so it has to be set before the call.
        settings_for_parsing().text_mode = (int16_t)c.text_mode;
        FILE* in = stream_holding(c.input);
        FILE* out = std::tmpfile();
        std::fputc('H', out);  // a header already in the output stays in front
        int32_t original = -1, packed = -1;
        // The results start with values that a successful copy must replace, so an output that was
        // never written would show.
        bool source_short = true;
        uint16_t crc = store_member(in, out, c.size, &original, &packed, &source_short);
        EXPECT_FALSE(source_short) << c.what;
        Bytes expected = c.output;
        expected.insert(expected.begin(), 'H');
        EXPECT_EQ(stream_contents(out), expected) << c.what;
        // Both sizes are those of the converted data: "text LF" reads 2 bytes and reports 3. A
        // negative size writes nothing and is reported as it was given, so -4 stays -4.
        int32_t size = c.size < 0 ? c.size : (int32_t)c.output.size();
        EXPECT_EQ(original, size) << c.what;
        EXPECT_EQ(packed, size) << c.what;
        // The CRC covers the converted bytes, added CRs included, but not the 'H' that was there
        // before.
        EXPECT_EQ(crc, crc16(c.output)) << c.what;
        std::fclose(in);
        std::fclose(out);
    }
}

TEST_F(EngineIo, StoredExtractionDropsOnlyCarriageReturns) {
    Bytes big = testing_support::line_end_text(50000, 11);
    const CopyCase cases[] = {
        {"text", 1, {0x61, 0x0D, 0x0D, 0x0A, 0x1A}, 5, {0x61, 0x0A, 0x1A}},
        {"text several chunks", 1, big, 50000, without(big, {0x0D})},
        {"binary", 0, big, 50000, big},
        {"only the size is read", 0, to_bytes("abcdef"), 4, to_bytes("abcd")},
        {"size 0", 1, to_bytes("\r\r"), 0, {}},
        {"negative size", 1, to_bytes("\r\r"), -1, {}},
    };
    for (const CopyCase& c : cases) {
        settings_for_parsing().text_mode = (int16_t)c.text_mode;
        // The CRC is expected over the bytes read from the archive, so CRs that text mode drops
        // from the output still count. A size of 0 or less reads nothing.
        Bytes read_part(c.input.begin(), c.input.begin() + (c.size > 0 ? c.size : 0));
        for (int checked = 1; checked >= 0; --checked) {
            FILE* in = stream_holding(c.input);
            FILE* out = std::tmpfile();
            MemberData member{in, c.size, c.size, "m", settings.text_mode != 0};
            uint16_t crc = checked ? melt_stored(member, out).crc : melt_stored_unchecked(member, out).crc;
            EXPECT_EQ(stream_contents(out), c.output) << c.what << " checked " << checked;
            // The unchecked variant writes the same output but reports 0 as its CRC.
            EXPECT_EQ(crc, checked ? crc16(read_part) : 0) << c.what;
            // The stream must stop right behind the member's data, here after 4 of the 6 bytes in
            // "only the size is read", or whatever follows would be read from the wrong place.
            EXPECT_EQ(std::ftell(in), (long)read_part.size()) << c.what;
            std::fclose(in);
            std::fclose(out);
        }
    }
}

TEST_F(EngineIo, DecodedOutputChecksumsEverythingAndDropsInTextMode) {
    Bytes decoded = testing_support::line_end_text(40000, 5);
    for (int text_mode = 0; text_mode <= 1; ++text_mode) {
        settings_for_parsing().text_mode = (int16_t)text_mode;
        // Decoded output drops 0x1A as well as CR in text mode, unlike the stored copy above,
        // which keeps 0x1A.
        Bytes expected = text_mode ? without(decoded, {0x0D, 0x1A}) : decoded;
        // All bytes singly, all as one block, and a mix of blocks and single bytes.
        for (int way = 0; way < 3; ++way) {
            MemorySink sink;
            DecodedOutput out;
            start_decoded_output(out, memory_sink(&sink), text_mode != 0);
            // A fixed seed gives the same mix on each run, so a failure can be repeated.
            std::mt19937 rng(way);
            size_t i = 0;
            while (i < decoded.size()) {
                bool single = way == 0 || (way == 2 && rng() % 2 == 0);
                size_t n = single ? 1 : way == 1 ? decoded.size() : 1 + rng() % 700;
                // The last piece is cut to what is left, so the mix ends exactly at the end of the
                // data.
                if (n > decoded.size() - i) n = decoded.size() - i;
                put_decoded_block(out, decoded.data() + i, (int64_t)n);
                i += n;
            }
            put_decoded_block(out, decoded.data(), 0);
            // No closing call comes before this: the bytes have to be in the sink once
            // put_decoded_block returns.
            EXPECT_EQ(sink.bytes, expected) << text_mode << " " << way;
            // The CRC is that of the data before anything is dropped, so it is the same in both
            // modes.
            EXPECT_EQ(out.crc, crc16(decoded)) << text_mode << " " << way;
        }
    }
}

// The encoder may take its input byte by byte or in blocks, in any mix; the bytes, the CRC
// and the count must come out the same, also when a block ends between the CR and the LF
// that text mode makes of one LF.
TEST_F(EngineIo, SourceBytesAndBlocksInterleave) {
    Bytes raw = testing_support::line_end_text(70000, 13);
    raw.push_back(0x0A);  // an LF as the very last byte
    auto reader = std::make_unique<SourceReader>();
    for (int text_mode = 0; text_mode <= 1; ++text_mode) {
        Bytes expected = text_mode ? with_cr_before_lf(raw) : raw;
        for (unsigned seed = 0; seed < 6; ++seed) {
            std::mt19937 rng(seed);
            // Odd seeds read a source that delivers short pieces, as a pipe does.
            MemorySource source = source_over(raw);
            if (seed % 2) source.piece = 1000 + seed;
            start_source_reader(*reader, memory_source(&source), text_mode != 0);
            Bytes got;
            while (true) {
                if (rng() % 2) {
                    int b = get_source_byte(*reader);
                    if (b < 0) break;
                    got.push_back((uint8_t)b);
                } else {
                    const int32_t sizes[] = {1, 2, 3, 61, 4096, 20000};
                    // Seed 0 asks for one to three bytes at a time, which makes a block end
                    // between CR and LF often; the other seeds go up to 20000, the size of block.
                    int32_t max = seed == 0 ? 1 + (int32_t)(rng() % 3) : sizes[rng() % 6];
                    uint8_t block[20000];
                    int32_t n = read_source_block(*reader, block, max);
                    ASSERT_LE(n, max);
                    // max is at least 1, so an empty block can only mean the end of the source.
                    if (n == 0) break;
                    got.insert(got.end(), block, block + n);
                    // A source that delivers short pieces must not show through: the reader has to
                    // go on until the block is full, and only the end of the data may cut it
                    // short.
                    if (n < max) {
                        EXPECT_EQ(got.size(), expected.size()) << "short block before the end";
                    }
                }
            }
            EXPECT_EQ(got, expected) << text_mode << " " << seed;
            EXPECT_EQ(reader->count, (int64_t)expected.size());
            EXPECT_EQ(reader->crc, crc16(expected));
            uint8_t spare[4];
            // Asking again after the end, by byte or by block, must give the end again and leave
            // count and CRC alone.
            EXPECT_EQ(get_source_byte(*reader), -1);
            EXPECT_EQ(read_source_block(*reader, spare, 4), 0);
            EXPECT_EQ(reader->count, (int64_t)expected.size());
            EXPECT_EQ(reader->crc, crc16(expected));
        }
    }
}

// The failure exits end the process with the name of the file concerned.
using EngineIoDeathTest = EngineIo;

// available is how many bytes the source really has and size how many the copy is told to expect.
// Only the death test reads store; the other two tests call their function directly.
struct FailureCase {
    const char* what;
    int text_mode;
    int store;  // 1: store_member; 0: melt_stored
    size_t available;
    int32_t size;
};

// A source that ends before its size is the file's fault, not the archive's: the store
// stops, says so, and leaves the refusal to its caller.
TEST_F(EngineIo, StoreStopsAtAShortSource) {
    // The shortage falls at different points: one byte missing in the first chunk, one byte
    // missing after a chunk border, no data at all, and a source that ends exactly on the border
    // with more chunks due.
    const FailureCase cases[] = {
        {"store binary", 0, 1, 10, 11},
        {"store text", 1, 1, 20000, 20001},
        {"store empty source", 0, 1, 0, 1},
        {"store binary, several chunks short", 0, 1, 16384, 40000},
    };
    for (const FailureCase& c : cases) {
        settings_for_parsing().text_mode = (int16_t)c.text_mode;
        Bytes data = testing_support::line_end_text(c.available, 1);
        FILE* in = stream_holding(data);
        FILE* out = std::tmpfile();
        int32_t original, packed;
        bool source_short = false;
        store_member(in, out, c.size, &original, &packed, &source_short);
        EXPECT_TRUE(source_short) << c.what;
        std::fclose(in);
        std::fclose(out);
    }
}

// Archive data that ends before its member does is a damaged member, reported by its
// caller like a CRC failure, and no failed read: the run goes on where it may.
TEST_F(EngineIo, ShortArchiveDataIsADamagedMember) {
    const FailureCase cases[] = {
        {"melt binary", 0, 0, 16384, 16385},
        {"melt text", 1, 0, 3, 4},
    };
    for (const FailureCase& c : cases) {
        settings_for_parsing().text_mode = (int16_t)c.text_mode;
        Bytes data = testing_support::line_end_text(c.available, 1);
        // The unchecked variant has no CRC to notice the loss with, so it must recognise the
        // damage from the missing bytes alone.
        for (int checked = 1; checked >= 0; --checked) {
            FILE* in = stream_holding(data);
            FILE* out = std::tmpfile();
            errno = 0;
            MemberData member{in, c.size, c.size, "m", settings.text_mode != 0};
            MeltResult melted = checked ? melt_stored(member, out) : melt_stored_unchecked(member, out);
            EXPECT_TRUE(melted.damaged) << c.what << " checked " << checked;
            std::fclose(in);
            std::fclose(out);
        }
    }
}

TEST_F(EngineIoDeathTest, RefusedWriteEndsThroughWriteFailure) {
    // In this style the child process starts the test program anew and runs this test again up to
    // the assertion, so everything before EXPECT_EXIT must be repeatable.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // /dev/full can be opened for writing, but writes to it fail with "No space left on device";
    // the probe only finds out whether the system has it.
    FILE* probe = std::fopen("/dev/full", "wb");
    if (probe == nullptr) GTEST_SKIP() << "no /dev/full";
    std::fclose(probe);
    // Nothing but LFs, so text mode doubles the 40000 bytes to 80000 and half of the output is
    // added CRs.
    Bytes lines(40000, 0x0A);
    Bytes plain = testing_support::noise(40000, 2);
    const FailureCase cases[] = {
        {"store binary", 0, 1, plain.size(), 40000},
        {"store text, the added CRs", 1, 1, lines.size(), 40000},
        {"melt text", 1, 0, plain.size(), 40000},
    };
    for (const FailureCase& c : cases) {
        settings_for_parsing().text_mode = (int16_t)c.text_mode;
        // The expected message names target.lzh although the stream is /dev/full, so the name
        // comes from what is registered here and not from the stream.
        NamedFiles named("source.txt", "target.lzh");
        auto run = [&] {
            FILE* in = stream_holding(c.text_mode && c.store ? lines : plain);
            FILE* out = std::fopen("/dev/full", "wb");
            int32_t original, packed;
            bool source_short;
            if (c.store) {
                store_member(in, out, c.size, &original, &packed, &source_short);
            } else {
                melt_stored(MemberData{in, c.size, c.size, "m", settings.text_mode != 0}, out);
            }
            // Reached only if the refused write did not end the process; status 0 then fails the
            // expectation of 1.
            std::exit(0);
        };
        // The pattern is anchored at both ends, so this one line must be all that the child writes
        // to standard error.
        EXPECT_EXIT(run(), ::testing::ExitedWithCode(1), "^pemrix target\\.lzh: No space left on device\n$")
            << c.what;
    }
}

}  // namespace
