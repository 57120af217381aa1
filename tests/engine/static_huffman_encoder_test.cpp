// The "-lh4-" to "-lh7-" encoder: round trips through the engine's decoder on generated
// inputs for every method and effort, the same bytes for every thread count and through the
// chunk calls, the source and sink failures, text mode and progress, and the code lengths.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "archive_builder.h"
#include "plain_static_huffman.h"
#include "engine/code_lengths.h"
#include "static_huffman_encoder_harness.h"
#include "static_huffman_harness.h"
#include "static_huffman_writer.h"
#include "test_data.h"
#include "test_support.h"

using namespace sh_encoder_harness;
using namespace testing_support;

namespace {

// The params lookup returns the window bits for each of these ids, from 12 for "-lh4-" to 16 for
// "-lh7-". Inputs that depend on the window are therefore rebuilt for each method.
const char* const METHODS[] = {"-lh4-", "-lh5-", "-lh6-", "-lh7-"};
// Input sizes are written relative to this constant, so the boundary cases stay on the boundaries
// if the engine's chunk size changes.
constexpr int CHUNK = pemrix::SH_CHUNK_BYTES;

// Whole copies are appended until total is reached, then the surplus is cut. The 36 letters
// repeated to 50000 bytes take 1389 copies, 50004 bytes, and lose the last 4. The text must not be
// empty unless total is 0, or the loop would never end.
Bytes repeat(const std::string& text, size_t total) {
    Bytes out;
    while (out.size() < total) out.insert(out.end(), text.begin(), text.end());
    out.resize(total);
    return out;
}

// Random bytes of one window, then their first bytes again: a match at the farthest
// offset the method allows, and beyond it the longest.
Bytes farthest_repeat(int window_bits, size_t behind) {
    // The copy starts after window + behind bytes, so its source lies exactly that far back. For
    // 13 window bits and behind 0 the distance is 8192, the last one in reach; with behind 1 it is
    // 8193 and the copy can't be matched to its source. Noise is used so that no nearer long match
    // offers itself.
    Bytes out = noise(((size_t)1 << window_bits) + behind, 11);
    out.insert(out.end(), out.begin(), out.begin() + 600);
    return out;
}

// The left operand is taken by value, so the caller's bytes stay as they were and calls can be
// nested.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Checks one coded member in three steps: the counts and checksum the encoder reported, the
// engine's decoder, then the plain decoder. A failed ASSERT leaves only this function, so the
// caller's loop goes on to its next case; the trace names the method and input in each message.
void expect_decodes(const char* method, const Bytes& data, const Encoded& e, const std::string& what) {
    SCOPED_TRACE(std::string(method) + " " + what);
    ASSERT_EQ(e.result.status, CODEC_OK);
    EXPECT_EQ(e.result.consumed, (int64_t)data.size());
    EXPECT_EQ(e.result.produced, (int64_t)e.packed.size());
    EXPECT_EQ(e.result.crc, crc16(data));
    // Empty data must code to no bytes at all, not to a block without symbols, so there is nothing
    // to decode.
    if (data.empty()) {
        EXPECT_TRUE(e.packed.empty());
        return;
    }
    sh_harness::DecodeRun run;
    run.trailing = Bytes(16, 0xFF);  // never to be read
    sh_harness::Decoded d = sh_harness::decode(method, e.packed, data.size(), run);
    ASSERT_EQ(d.status, CODEC_OK);
    // Comparing inside EXPECT_TRUE keeps the bytes themselves out of the failure message; the two
    // sizes are printed instead.
    EXPECT_TRUE(d.output == data) << "output differs (" << d.output.size() << " of " << data.size() << " bytes)";
    // Equality is needed here, not just an upper limit: a smaller count would mean the encoder
    // wrote surplus bytes, a larger one that the decoder ran into the trailing 0xFF bytes.
    EXPECT_EQ(d.read, e.packed.size());
    // The second decoder, which shares nothing with the engine, also holds the stream to
    // every rule of a careful writer.
    PlainDecoded plain = plain_static_huffman_decode(method, e.packed, data.size());
    EXPECT_EQ(plain.damage, "");
    EXPECT_EQ(plain.unsafe, "");
    EXPECT_TRUE(plain.output == data) << "the plain decoder's output differs";
}

struct Input {
    std::string what;
    Bytes data;
};

// Only the two farthest-repeat inputs depend on window_bits; the others are the same for every
// method. The input of spaces can match from its first byte, because the decoder's history starts
// out filled with spaces.
std::vector<Input> generated_inputs(int window_bits) {
    return {
        {"empty", {}},
        {"one byte", {0x41}},
        {"two bytes", {0x00, 0xFF}},
        {"spaces, as the first window", Bytes(3000, ' ')},
        {"a run of one byte", Bytes(70000, 'a')},
        {"noise", noise(40000, 3)},
        {"sixteen letters", noise(50000, 4, 16)},
        {"words", words(120000, 5)},
        {"the longest match again and again", repeat("abcdefghijklmnopqrstuvwxyz0123456789", 50000)},
        {"a match at the farthest offset", farthest_repeat(window_bits, 0)},
        {"a match one byte beyond the window", farthest_repeat(window_bits, 1)},
        {"every byte value", [] {
             // 7 is odd, so i * 7 modulo 256 visits every value once before it repeats: i = 37
             // gives 259, stored as 3. The 10240 bytes therefore hold each value exactly 40 times.
             Bytes b(256 * 40);
             for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)(i * 7);
             return b;
         }()},
    };
}

// Twelve inputs, four methods and nine efforts make 432 members, each decoded twice. The effort is
// put in the trace so that a failing combination can be run alone.
TEST(StaticHuffmanEncoder, GeneratedInputsDecodeForEveryMethodAndEffort) {
    for (const char* method : METHODS) {
        const int window_bits = static_huffman_params(method)->window_bits;
        for (const Input& input : generated_inputs(window_bits)) {
            for (int effort = 1; effort <= 9; ++effort) {
                Encoded e = encode(method, effort, input.data);
                expect_decodes(method, input.data, e, input.what + ", effort " + std::to_string(effort));
            }
        }
    }
}

// Sizes around the chunk size and the most symbols one block holds (noise makes a token
// of nearly every byte).
TEST(StaticHuffmanEncoder, ChunkAndBlockBoundaries) {
    // The word inputs end just before, on and just after a chunk boundary, and the last chunk can
    // be as short as one byte. A block's symbol count is a 16-bit field, at most 65535, so noise
    // of 65536 bytes comes close to that limit or passes it if nearly every byte is its own token.
    const Input inputs[] = {
        {"a chunk less one byte", words(CHUNK - 1, 6)},
        {"one chunk", words(CHUNK, 6)},
        {"a chunk and one byte", words(CHUNK + 1, 6)},
        {"two chunks and three bytes", words(2 * CHUNK + 3, 6)},
        {"a chunk of one byte, then a lone byte", cat(Bytes(CHUNK, 'z'), Bytes(1, 'z'))},
        {"61440 noise bytes", noise(61440, 8)},
        {"61441 noise bytes", noise(61441, 8)},
        {"65536 noise bytes", noise(65536, 8)},
        {"a chunk of noise and one byte", noise(CHUNK + 1, 9)},
    };
    for (const char* method : {"-lh5-", "-lh7-"}) {
        for (const Input& input : inputs) {
            for (int effort : {1, 6, 9}) {
                Encoded e = encode(method, effort, input.data);
                expect_decodes(method, input.data, e, input.what + ", effort " + std::to_string(effort));
            }
        }
    }
}

// A match at offset window - 1 is found and used: the repeat costs a few bytes, not the 600
// bytes of its literals.
TEST(StaticHuffmanEncoder, UsesTheFarthestOffsetOfEachWindow) {
    for (const char* method : METHODS) {
        const int window_bits = static_huffman_params(method)->window_bits;
        const Bytes data = farthest_repeat(window_bits, 0);
        // The same noise without its repeat. Coding both and comparing the sizes isolates what the
        // repeat alone costs.
        const Bytes alone(data.begin(), data.end() - 600);
        for (int effort : {1, 6, 9}) {
            SCOPED_TRACE(std::string(method) + " effort " + std::to_string(effort));
            const Bytes packed = encode(method, effort, data).packed;
            const size_t without = encode(method, effort, alone).packed.size();
            // The 600 repeated bytes can be covered by three matches, 256 + 256 + 88. The
            // allowance of 40 bytes also has to absorb the change in the code tables that the new
            // symbols cause; 600 noise bytes coded as literals would go far beyond it.
            EXPECT_LT(packed.size(), without + 40);
            PlainDecoded plain = plain_static_huffman_decode(method, packed, data.size());
            // The plain decoder reports a distance, which is one more than the offset stored in
            // the stream: for "-lh5-" that is 8192 here against a stored 8191.
            EXPECT_EQ(plain.largest_offset, (size_t)1 << window_bits) << "the repeat is one window back";
            EXPECT_EQ(plain.longest_match, 256u);
        }
    }
}

TEST(StaticHuffmanEncoder, HigherEffortCodesSmaller) {
    // The efforts must differ in strict order, so the input has to be long and varied enough for a
    // better search to pay off. A tiny or uniform input could code to the same size at every
    // effort and fail.
    const Bytes text = cat(words(150000, 12), read_file(repository_data_dir() + "/alice_chapter1.txt"));
    for (const char* method : {"-lh5-", "-lh7-"}) {
        SCOPED_TRACE(method);
        const size_t fast = encode(method, 1, text).packed.size();
        const size_t normal = encode(method, 6, text).packed.size();
        const size_t best = encode(method, 9, text).packed.size();
        EXPECT_LT(normal, fast);
        EXPECT_LT(best, normal);
        // The tests' own greedy writer, with one code for every 65535 symbols, is beaten.
        EXPECT_LT(normal, lh_write(method, text).size());
    }
}

// The member's bytes depend on the data alone: not on the thread count, on how the source
// delivers, on the record's earlier members, or on whether the chunk calls do the work.
TEST(StaticHuffmanEncoder, SameBytesForEveryThreadCountAndSource) {
    // The data runs past three chunks, and the change from words to noise comes 1000 bytes after a
    // chunk boundary. A chunk with mixed content is thus coded as well as plain ones.
    const Bytes data = cat(cat(words(3 * CHUNK + 1000, 13), noise(CHUNK / 2, 14)), words(CHUNK / 3, 15));
    for (const char* method : {"-lh5-", "-lh7-"}) {
        const StaticHuffmanParams* params = static_huffman_params(method);
        for (int effort : {1, 6, 9}) {
            SCOPED_TRACE(std::string(method) + " effort " + std::to_string(effort));
            // This is the reference for every comparison below. It is decoded once, so a run that
            // gives the same bytes is shown to be correct without being decoded again.
            const Encoded one = encode(method, effort, data);
            expect_decodes(method, data, one, "one thread");
            for (int threads : {2, 3, 8}) {
                EncodeRun run;
                run.threads = threads;
                EXPECT_TRUE(encode(method, effort, data, run).packed == one.packed) << threads << " threads";
            }
            // A launcher that starts no thread: every chunk on the caller's, the same bytes.
            EncodeRun refused;
            refused.threads = 4;
            // A null handle from start means that no thread runs the job, so the encoder has to do
            // that work itself.
            refused.launcher = ThreadLauncher{nullptr, [](void*, void (*)(void*), void*) -> void* { return nullptr; },
                                              [](void*, void*) {}};
            EXPECT_TRUE(encode(method, effort, data, refused).packed == one.packed) << "no thread started";
            // One that starts two of the seven asked for.
            struct Rationed {
                ThreadLauncher real;
                // Starts still allowed. The start function below counts this down and answers null
                // once it reaches zero.
                int left;
            } rationed{engine_thread_launcher(), 2};
            EncodeRun fewer;
            fewer.threads = 8;
            // Only lambdas without captures convert to the plain function pointers a launcher
            // holds, so the counter and the real launcher travel through the context pointer. The
            // struct must outlive the encode call, which uses it for starting and joining.
            fewer.launcher = ThreadLauncher{&rationed,
                                            [](void* context, void (*job)(void*), void* argument) -> void* {
                                                Rationed& r = *static_cast<Rationed*>(context);
                                                if (r.left == 0) return nullptr;
                                                --r.left;
                                                // The real launcher gets its own context, not this
                                                // struct, and its handle is passed back unchanged so
                                                // that the join below can hand it on.
                                                return r.real.start(r.real.context, job, argument);
                                            },
                                            [](void* context, void* handle) {
                                                Rationed& r = *static_cast<Rationed*>(context);
                                                r.real.join(r.real.context, handle);
                                            }};
            EXPECT_TRUE(encode(method, effort, data, fewer).packed == one.packed) << "two threads of seven started";
            // Shows that the encoder did ask for at least two threads. Without this check, equal
            // bytes could also come from a run that stayed on one thread.
            EXPECT_EQ(rationed.left, 0);
            EncodeRun pieces;
            pieces.piece = 1000;
            EXPECT_TRUE(encode(method, effort, data, pieces).packed == one.packed) << "read in pieces";
            // This record also codes the chunks further down, after it has already coded a whole
            // member.
            EncoderHandle fresh = new_encoder();
            EncodeRun fresh_run;
            fresh_run.coder = fresh.get();
            EXPECT_TRUE(encode(method, effort, data, fresh_run).packed == one.packed) << "a fresh record";

            // Chunks coded out of order on a second record, joined in order.
            MemorySink sink;
            // The joiner's calls have a fixed order: start with a sink, join every chunk from
            // first to last, then finish, which writes out the last partial byte. Only after that
            // is the sink complete.
            pemrix::BitJoinerOwner joiner(pemrix::bit_joiner_new());
            pemrix::start_bit_joiner(joiner.get(), memory_sink(&sink));
            // Rounds up, so a remainder gets a chunk of its own: 2 * CHUNK + 1 bytes make three
            // chunks.
            const size_t chunks = (data.size() + CHUNK - 1) / CHUNK;
            std::vector<Bytes> bits(chunks);
            std::vector<int64_t> bit_counts(chunks);
            // The test comes before the decrement, so four chunks are visited as 3, 2, 1, 0 and
            // the unsigned index is never used after it wraps.
            for (size_t k = chunks; k-- > 0;) {
                const size_t from = k * CHUNK;
                const int32_t length = (int32_t)std::min<size_t>(CHUNK, data.size() - from);
                // The call is given the start of all the data and the number of bytes before the
                // chunk, besides the chunk itself. It takes no result from an earlier chunk, which
                // is why coding the last one first must give the same bits.
                pemrix::ChunkBits b = pemrix::static_huffman_encode_chunk(fresh.get(), params, effort, data.data(),
                                                                          (int64_t)from, data.data() + from, length);
                // A chunk may end inside a byte, so the byte count is rounded up: 13 bits take 2
                // bytes. The exact bit count is kept beside the copy, as the joiner must not take
                // the unused bits for data.
                bits[k].assign(b.bytes, b.bytes + (b.bit_count + 7) / 8);
                bit_counts[k] = b.bit_count;
            }
            for (size_t k = 0; k < chunks; ++k) {
                // The next chunk starts at the very next bit. Appending whole bytes instead would
                // leave stray bits between chunks and break the stream.
                ASSERT_EQ(pemrix::join_chunk_bits(joiner.get(), {bits[k].data(), bit_counts[k]}), CODEC_OK);
            }
            ASSERT_EQ(pemrix::finish_bit_joiner(joiner.get()), CODEC_OK);
            EXPECT_EQ(pemrix::bit_joiner_produced(joiner.get()), (int64_t)sink.bytes.size());
            EXPECT_TRUE(sink.bytes == one.packed) << "chunk calls";
        }
    }
}

// Bit strings of every length, joined: the bits come out in order, the last byte padded
// with zero bits (one string longer than the joiner's buffer, begun at an odd bit).
TEST(StaticHuffmanEncoder, JoinerKeepsEveryBitInOrder) {
    // A fixed seed gives the same bits in every run, so a failure can be repeated.
    std::mt19937 random(21);
    std::vector<int> expected_bits;
    MemorySink sink;
    pemrix::BitJoinerOwner joiner(pemrix::bit_joiner_new());
    pemrix::start_bit_joiner(joiner.get(), memory_sink(&sink));
    // The running total decides where each string begins: after 0, 1, 7, 8 and 9 bits it is 25, so
    // the 3-bit string starts at bit 1 of a byte. All the strings make 1370137 bits, which need
    // 171268 bytes and leave 7 bits of padding. The zero counts must add nothing, at the start or
    // in the middle.
    for (int64_t count : {0, 1, 7, 8, 9, 3, 70000, 5, 0, 16, 13, 200001, 3, 1100005, 64, 2}) {
        Bytes bytes((size_t)(count + 7) / 8, 0);
        for (int64_t i = 0; i < count; ++i) {
            const int bit = (int)(random() & 1);
            expected_bits.push_back(bit);
            // Bits fill a byte from the top: bit 10 goes into byte 1 under the mask 0x80 >> 2,
            // which is 0x20.
            if (bit) bytes[(size_t)i / 8] |= (uint8_t)(0x80 >> (i % 8));
        }
        ASSERT_EQ(pemrix::join_chunk_bits(joiner.get(), {bytes.data(), count}), CODEC_OK);
    }
    ASSERT_EQ(pemrix::finish_bit_joiner(joiner.get()), CODEC_OK);
    ASSERT_EQ(sink.bytes.size(), (expected_bits.size() + 7) / 8);
    // Runs over whole bytes, so the padding after the last expected bit is checked to be zero too.
    for (size_t i = 0; i < sink.bytes.size() * 8; ++i) {
        const int bit = (sink.bytes[i / 8] >> (7 - i % 8)) & 1;
        ASSERT_EQ(bit, i < expected_bits.size() ? expected_bits[i] : 0) << "bit " << i;
    }
}

TEST(StaticHuffmanEncoder, TextModeCodesEveryLfAsCrLf) {
    // More than one chunk of text, so that line ends are also converted beyond the first chunk.
    const Bytes text = line_end_text(CHUNK + 5000, 16);
    Bytes archived;
    for (uint8_t b : text) {
        // The CR is added whether or not one is already there, so 0D 0A becomes 0D 0D 0A.
        if (b == 0x0A) archived.push_back(0x0D);
        archived.push_back(b);
    }
    for (int threads : {1, 3}) {
        EncodeRun run;
        run.text_mode = true;
        run.threads = threads;
        Encoded e = encode("-lh6-", 6, text, run);
        // Passing the converted text makes the helper require that the encoder's consumed count
        // and checksum describe the bytes after conversion, not those of the source.
        expect_decodes("-lh6-", archived, e, "text mode, " + std::to_string(threads) + " threads");
    }
}

TEST(StaticHuffmanEncoder, SourceAndSinkFailuresComeBackAsStatuses) {
    const Bytes data = words(3 * CHUNK, 17);
    for (int threads : {1, 4}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        EncodeRun failing_read;
        failing_read.threads = threads;
        // The failure lies in the second chunk, when there is already a full chunk to code. The
        // run below fails before any byte arrives. Both must end in the same status.
        failing_read.fail_read_at = CHUNK + 100;
        EXPECT_EQ(encode("-lh7-", 6, data, failing_read).result.status, CODEC_READ_ERROR);
        EncodeRun first_read;
        first_read.threads = threads;
        first_read.fail_read_at = 0;
        EXPECT_EQ(encode("-lh7-", 6, data, first_read).result.status, CODEC_READ_ERROR);
        EncodeRun failing_write;
        failing_write.threads = threads;
        failing_write.fail_write_after = 1000;
        Encoded w = encode("-lh7-", 6, data, failing_write);
        EXPECT_EQ(w.result.status, CODEC_WRITE_ERROR);
        // The sink may hold no more than the limit, so nothing can have been written past the
        // failure.
        EXPECT_LE(w.packed.size(), 1000u);
    }
    // The record codes the next member as if it were new.
    const Bytes small = words(5000, 18);
    EncoderHandle fresh = new_encoder();
    EncodeRun fresh_run;
    fresh_run.coder = fresh.get();
    EXPECT_TRUE(encode("-lh7-", 6, small).packed == encode("-lh7-", 6, small, fresh_run).packed);
}

TEST(StaticHuffmanEncoder, ProgressRisesToTheOriginalSize) {
    // The 77 extra bytes keep the final count off a chunk boundary, so the last report must
    // include the short chunk.
    const Bytes data = words(2 * CHUNK + 77, 19);
    for (int threads : {1, 2}) {
        std::vector<int64_t> progress;
        EncodeRun run;
        run.threads = threads;
        run.progress = &progress;
        Encoded e = encode("-lh5-", 3, data, run);
        // An ASSERT, because back() below is undefined on an empty vector.
        ASSERT_FALSE(progress.empty());
        // Equal neighbours pass; only a falling count fails.
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), (int64_t)data.size());
        EXPECT_EQ(e.result.consumed, (int64_t)data.size());
    }
}

// Lengths of up to 16 bits that fill the code space exactly, the more frequent symbol never
// with the longer code, and canonical codes as the tests' own writer assigns them.
TEST(CodeLengths, LimitedCompleteAndOrdered) {
    struct Case {
        const char* what;
        std::vector<uint32_t> frequencies;
        int limit;
    };
    std::vector<uint32_t> fibonacci;
    // Pushes 1, 1, 2, 3, 5 and so on. With 30 such frequencies an unlimited Huffman code is 29
    // bits deep, so both the 16-bit and the 7-bit limit have to shorten it.
    for (uint32_t a = 1, b = 1; fibonacci.size() < 30; std::swap(a, b), b += a) fibonacci.push_back(a);
    std::vector<uint32_t> skewed(510, 0);
    std::mt19937 random(5);
    // Steps of 1 to 3 leave unused symbols in between, and the added 1 keeps every visited symbol
    // in use even when the product is 0.
    for (size_t s = 0; s < skewed.size(); s += 1 + random() % 3) skewed[s] = 1 + (random() % 1000) * (random() % 50);
    std::vector<uint32_t> powers;
    // Without a limit these 19 frequencies give a code 18 bits deep, so the limit of 16 takes
    // effect here too.
    for (int i = 0; i < 19; ++i) powers.push_back(1u << i);
    const Case cases[] = {
        {"two symbols", {0, 5, 0, 9}, 16},
        {"Fibonacci frequencies, cut to 16 bits", fibonacci, 16},
        {"Fibonacci frequencies, cut to 7 bits", fibonacci, 7},
        {"equal frequencies over 510 symbols", std::vector<uint32_t>(510, 4), 16},
        {"random frequencies over 510 symbols", skewed, 16},
        {"powers of two over 19 symbols", powers, 16},
    };
    // One scratch serves every case, and the single-symbol call at the end, so a small alphabet
    // follows larger ones and leftovers would show.
    pemrix::CodeLengthScratch scratch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int symbols = (int)c.frequencies.size();
        std::vector<uint8_t> lengths((size_t)symbols);
        const int used = pemrix::build_code_lengths(c.frequencies.data(), symbols, c.limit, lengths.data(), scratch);
        EXPECT_EQ(used, (int)std::count_if(c.frequencies.begin(), c.frequencies.end(), [](uint32_t f) { return f; }));
        uint64_t space = 0;
        for (int s = 0; s < symbols; ++s) {
            EXPECT_EQ(lengths[(size_t)s] == 0, c.frequencies[(size_t)s] == 0) << "symbol " << s;
            EXPECT_LE(lengths[(size_t)s], c.limit);
            // A code of length L takes 2^(32 - L) of the space: lengths 1, 2 and 2 give 2^31 +
            // 2^30 + 2^30 = 2^32. A smaller sum leaves codes unused, a larger one can't be
            // decoded. The sum needs 64 bits, since a full space is one more than 32 bits hold.
            if (lengths[(size_t)s] != 0) space += 1ull << (32 - lengths[(size_t)s]);
            for (int t = 0; t < symbols; ++t) {
                // Unused symbols are left out as t, because their length 0 would fail the
                // comparison. Equal frequencies may get different lengths: 510 of them fill the
                // space with two codes of 8 bits and 508 of 9.
                if (c.frequencies[(size_t)s] > c.frequencies[(size_t)t] && c.frequencies[(size_t)t] != 0) {
                    EXPECT_LE(lengths[(size_t)s], lengths[(size_t)t]) << s << " against " << t;
                }
            }
        }
        EXPECT_EQ(space, 1ull << 32);
        std::vector<uint16_t> codes((size_t)symbols);
        pemrix::assign_canonical_codes(lengths.data(), symbols, codes.data());
        const std::vector<uint32_t> expected = canonical_codes(lengths);
        for (int s = 0; s < symbols; ++s) EXPECT_EQ(codes[(size_t)s], expected[(size_t)s]) << "symbol " << s;
    }
    // One used symbol: length 1 for it, nothing for the others.
    const uint32_t one[4] = {0, 0, 7, 0};
    uint8_t lengths[4];
    EXPECT_EQ(pemrix::build_code_lengths(one, 4, 16, lengths, scratch), 1);
    EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 4), (std::vector<uint8_t>{0, 0, 1, 0}));
}

}  // namespace
