// The "-lh1-" encoder on two threads: a long source is coded in two stages that meet in a
// ring, and must write exactly what one thread writes, report the same progress, and end
// with the same status when its source or sink fails part-way; when no second thread can
// be had it codes on one. Run under ThreadSanitizer in CI, where a race between the stages
// would show.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "coding/member_coding.h"
#include "engine/encoder.h"
#include "engine/pemrix_engine.h"
#include "io_streams.h"
#include "reference_lh1.h"

using namespace pemrix;

using namespace io_streams;

namespace {

struct Encoded {
    CodecResult result;
    Bytes packed;
    std::vector<int64_t> progress;  // every count reported
    size_t source_taken;            // bytes the source gave
};

void note_count(void* context, int64_t done) {
    static_cast<std::vector<int64_t>*>(context)->push_back(done);
}

// Codes input with the source and sink shaped by the fields given, a second thread coming
// from the program's launcher.
Encoded encode(Lh1Encoder* coder, const Bytes& input, int threads, bool text_mode = false, size_t piece = SIZE_MAX,
               size_t fail_at = SIZE_MAX, size_t sink_fails_after = SIZE_MAX,
               ThreadLauncher launcher = engine_thread_launcher()) {
    Encoded run;
    MemorySource source = source_over(input);
    source.piece = piece;
    source.fail_at = fail_at;
    MemorySink sink;
    sink.fail_after = sink_fails_after;
    EncodeRequest request{memory_source(&source), memory_sink(&sink), text_mode,
                          ProgressObserver{&run.progress, note_count}, threads, launcher};
    run.result = lh1_encode(coder, request);
    run.packed = sink.bytes;
    run.source_taken = source.at;
    return run;
}

// Long inputs of different kinds: text, noise that matches little, one byte repeated (60-byte
// matches all the way), and text with long runs between.
std::vector<Bytes> long_inputs() {
    Bytes mixed = testing_support::words(200000, 4);
    Bytes run(150000, 'a');
    mixed.insert(mixed.end(), run.begin(), run.end());
    Bytes tail = testing_support::noise(100000, 5, 16);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    return {testing_support::line_end_text(700000, 1), testing_support::noise(300000, 2), Bytes(400000, 'a'), mixed};
}

TEST(Lh1Pipeline, TwoThreadsWriteWhatOneThreadWrites) {
    Lh1EncoderOwner coder(lh1_encoder_new());
    const std::vector<Bytes> inputs = long_inputs();
    ASSERT_GT(inputs[1].size(), (size_t)PIPELINE_FROM * 2);
    for (size_t k = 0; k < inputs.size(); ++k) {
        for (bool text_mode : {false, true}) {
            SCOPED_TRACE("input " + std::to_string(k) + (text_mode ? " text mode" : ""));
            Encoded one = encode(coder.get(), inputs[k], 1, text_mode);
            ASSERT_EQ(one.result.status, CODEC_OK);
            // Pieces of odd sizes move the points where the stages meet.
            for (size_t piece : {SIZE_MAX, (size_t)977}) {
                Encoded two = encode(coder.get(), inputs[k], 2, text_mode, piece);
                EXPECT_EQ(two.result.status, CODEC_OK);
                EXPECT_TRUE(two.packed == one.packed);
                EXPECT_EQ(two.result.crc, one.result.crc);
                EXPECT_EQ(two.result.consumed, one.result.consumed);
                EXPECT_EQ(two.result.produced, one.result.produced);
                EXPECT_EQ(two.result.produced, (int64_t)two.packed.size());
                EXPECT_EQ(two.progress, one.progress);
            }
        }
    }
    // And one of them against the plain transcription of the method.
    reference_lh1::Frozen plain = reference_lh1::freeze(inputs[0], true);
    EXPECT_TRUE(encode(coder.get(), inputs[0], 2, true).packed == plain.packed);
}

TEST(Lh1Pipeline, AFailingSourceOrSinkEndsBothStages) {
    Lh1EncoderOwner coder(lh1_encoder_new());
    const Bytes input = testing_support::line_end_text(900000, 7);
    struct Case {
        std::string what;
        size_t fail_at;
        size_t sink_fails_after;
        CodecStatus status;
    };
    const Case cases[] = {
        {"the source fails before the second thread would start", 50000, SIZE_MAX, CODEC_READ_ERROR},
        {"the source fails on two threads", 500000, SIZE_MAX, CODEC_READ_ERROR},
        {"the sink fails before the second thread would start", SIZE_MAX, 1000, CODEC_WRITE_ERROR},
        {"the sink fails on two threads", SIZE_MAX, 150000, CODEC_WRITE_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Encoded one = encode(coder.get(), input, 1, false, SIZE_MAX, c.fail_at, c.sink_fails_after);
        Encoded two = encode(coder.get(), input, 2, false, SIZE_MAX, c.fail_at, c.sink_fails_after);
        EXPECT_EQ(one.result.status, c.status);
        EXPECT_EQ(two.result.status, c.status);
        if (c.status == CODEC_READ_ERROR) {
            // Everything before the failure is coded, the same way.
            EXPECT_TRUE(two.packed == one.packed);
            EXPECT_EQ(two.result.consumed, (int64_t)c.fail_at);
        } else {
            // The finder stops soon after the sink failed instead of reading on.
            EXPECT_LE(two.packed.size(), c.sink_fails_after);
            EXPECT_LT(two.source_taken, input.size() * 3 / 4);
        }
    }
    // The record codes the next source as if nothing had happened.
    EXPECT_TRUE(encode(coder.get(), input, 2).packed == encode(coder.get(), input, 1).packed);
}

// A launcher that counts what the encoder asks of it and starts no thread, or hands on to
// the program's launcher.
struct CountingLauncher {
    bool starts;
    int started = 0;
    int joined = 0;
};

void* counted_start(void* context, void (*job)(void*), void* argument) {
    auto* launcher = static_cast<CountingLauncher*>(context);
    if (!launcher->starts) return nullptr;
    void* thread = engine_thread_launcher().start(nullptr, job, argument);
    launcher->started += thread != nullptr;
    return thread;
}

void counted_join(void* context, void* thread) {
    static_cast<CountingLauncher*>(context)->joined++;
    engine_thread_launcher().join(nullptr, thread);
}

TEST(Lh1Pipeline, WithoutASecondThreadTheCallerCodesEverything) {
    Lh1EncoderOwner coder(lh1_encoder_new());
    const Bytes input = testing_support::line_end_text(600000, 3);
    const Encoded one = encode(coder.get(), input, 1);
    ASSERT_EQ(one.result.status, CODEC_OK);
    struct Case {
        std::string what;
        int threads;
        bool has_launcher;
        bool starts;
        int started;
    };
    const Case cases[] = {
        {"two threads, a launcher that starts them", 2, true, true, 1},
        {"two threads, a launcher that cannot start one", 2, true, false, 0},
        {"two threads, no launcher", 2, false, false, 0},
        {"one thread, a launcher", 1, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CountingLauncher counts{c.starts};
        ThreadLauncher launcher = c.has_launcher ? ThreadLauncher{&counts, counted_start, counted_join}
                                                 : ThreadLauncher{nullptr, nullptr, nullptr};
        Encoded run = encode(coder.get(), input, c.threads, false, SIZE_MAX, SIZE_MAX, SIZE_MAX, launcher);
        EXPECT_EQ(run.result.status, CODEC_OK);
        EXPECT_TRUE(run.packed == one.packed);
        EXPECT_EQ(run.result.crc, one.result.crc);
        EXPECT_EQ(run.progress, one.progress);
        EXPECT_EQ(counts.started, c.started);
        EXPECT_EQ(counts.joined, c.started);
    }
}

}  // namespace
