// The engine used as a library from two threads at once, each with its own coder records:
// every thread gets the bytes a lone thread gets. Run under ThreadSanitizer in CI
// (PEMRIX_SANITIZE=thread), where any state the coders shared would show as a race.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/pemrix_engine.h"
#include "engine_coders.h"
#include "io_streams.h"
#include "lz5_fixture.h"
#include "static_huffman_writer.h"

using namespace pemrix;

using namespace io_streams;

namespace {

using Coders = EngineCoders;

// An input in the other forms the decoders read.
struct PackedForms {
    Bytes lz5;
    Bytes lh5;
    Bytes lh7;
};

// What one pass over an input gives. The threads' outcomes are compared by the packed and decoded
// bytes and the checksum; progress_calls is only checked in the lone run. The flag starts true and
// each coder can only clear it, so a failure is not lost when a later coder succeeds.
struct Outcome {
    Bytes packed;
    Bytes lh1_back;
    Bytes lz5_back;
    Bytes stored_back;
    Bytes lh5_back;
    Bytes lh7_back;
    uint16_t crc = 0;
    int64_t progress_calls = 0;
    bool ok = true;
};

// Counts the calls and ignores the byte count passed with them.
void count_call(void* context, int64_t) {
    ++*static_cast<int64_t*>(context);
}

// The static-Huffman decoder on one of the forms.
Bytes static_huffman_back(Coders& c, const char* method, const Bytes& packed, const Bytes& input, bool text_mode,
                          bool* ok) {
    // The checksum is compared with that of the whole input even in text mode, where the output
    // leaves out some bytes, so it still covers what the output can't show. An earlier failure in
    // ok is kept.
    MemorySource source = source_over(packed);
    MemorySink out;
    CodecResult r = static_huffman_decode(c.static_huffman.get(), static_huffman_params(method),
                                          DecodeRequest{memory_source(&source), (int64_t)packed.size(),
                                                        (int64_t)input.size(), memory_sink(&out), text_mode,
                                                        ProgressObserver{nullptr, nullptr}});
    *ok = *ok && r.status == CODEC_OK && r.crc == crc_fold(0, input.data(), input.size());
    return out.bytes;
}

// Every coder once on input (and on its other forms), in text mode or not.
Outcome run_coders(Coders& c, const Bytes& input, const PackedForms& forms, bool text_mode) {
    // Each coder gets its own source and sink on the stack, so the records in c are the only coder
    // state that lasts from one call to the next.
    const Bytes& lz5_packed = forms.lz5;
    Outcome o;
    ProgressObserver progress{&o.progress_calls, count_call};
    MemorySource source = source_over(input);
    MemorySink packed;
    CodecResult frozen = lh1_encode(c.encoder.get(), EncodeRequest{memory_source(&source), memory_sink(&packed),
                                                              text_mode, progress});
    o.packed = packed.bytes;
    o.crc = frozen.crc;
    o.ok = frozen.status == CODEC_OK && frozen.produced == (int64_t)o.packed.size();

    MemorySource packed_source = source_over(o.packed);
    MemorySink lh1_out;
    // The size asked for is the count the encoder reported, not input.size(), so the decoder is
    // asked for exactly what was coded.
    CodecResult melted = lh1_decode(c.lh1.get(), DecodeRequest{memory_source(&packed_source), (int64_t)o.packed.size(),
                                                          frozen.consumed, memory_sink(&lh1_out), text_mode,
                                                          progress});
    o.lh1_back = lh1_out.bytes;
    o.ok = o.ok && melted.status == CODEC_OK && melted.crc == frozen.crc;

    MemorySource lz5_source = source_over(lz5_packed);
    MemorySink lz5_out;
    // Text mode is fixed to off here, so both modes of an input must give the same bytes back.
    CodecResult lz5 = lz5_decode(c.lz5.get(), DecodeRequest{memory_source(&lz5_source), (int64_t)lz5_packed.size(),
                                                       (int64_t)input.size(), memory_sink(&lz5_out), false,
                                                       ProgressObserver{nullptr, nullptr}});
    o.lz5_back = lz5_out.bytes;
    o.ok = o.ok && lz5.status == CODEC_OK;

    MemorySource stored_source = source_over(input);
    MemorySink stored_out;
    CodecResult copied = stored_copy(c.stored.get(), CopyRequest{memory_source(&stored_source), memory_sink(&stored_out),
                                                            (int64_t)input.size(), LINE_ENDS_KEPT, true});
    o.stored_back = stored_out.bytes;
    o.ok = o.ok && copied.status == CODEC_OK && copied.crc == crc_fold(0, input.data(), input.size());

    o.lh5_back = static_huffman_back(c, "-lh5-", forms.lh5, input, text_mode, &o.ok);
    o.lh7_back = static_huffman_back(c, "-lh7-", forms.lh7, input, text_mode, &o.ok);
    return o;
}

TEST(EngineThreads, TwoThreadsCodeAsOneDoes) {
    // Four inputs with text mode off and on make eight cases.
    const std::vector<Bytes> inputs = {testing_support::line_end_text(150000, 1), testing_support::noise(60000, 2, 16),
                                       testing_support::noise(90000, 3),
                                       Bytes(70000, 'a')};
    std::vector<PackedForms> forms;
    for (const Bytes& input : inputs) {
        forms.push_back({lz5_fixture::lz5_encode(input, 0), testing_support::lh_write("-lh5-", input),
                         testing_support::lh_write("-lh7-", input)});
    }

    // What a lone thread makes of each input, text mode off and on.
    Coders lone;
    // Two entries for each input, text mode off first. The threads work out input and mode from
    // the position, so this order must not change.
    std::vector<Outcome> expected;
    for (size_t i = 0; i < inputs.size(); ++i) {
        for (bool text_mode : {false, true}) expected.push_back(run_coders(lone, inputs[i], forms[i], text_mode));
    }
    for (const Outcome& o : expected) {
        ASSERT_TRUE(o.ok);
        ASSERT_GT(o.progress_calls, 0);
    }
    // Case 0 has text mode off, so its outputs can be compared with the input directly.
    ASSERT_EQ(expected[0].lz5_back, inputs[0]);
    ASSERT_EQ(expected[0].lh5_back, inputs[0]);
    ASSERT_EQ(expected[0].lh7_back, inputs[0]);

    // Two threads at once, each through the inputs in its own order, so that different
    // coders and different members overlap.
    constexpr int ROUNDS = 2;
    // Each thread writes only to its own element, and the lists are read after both joins, so no
    // lock is needed.
    std::vector<std::string> failures[2];
    auto work = [&](int which) {
        // Made inside the thread, so no coder record is shared. The inputs, forms and expected
        // outcomes are shared, but only read while the threads run.
        Coders own;
        for (int round = 0; round < ROUNDS; ++round) {
            for (size_t k = 0; k < expected.size(); ++k) {
                // The first thread goes from case 0 to 7 and the second from 7 to 0: at k = 2 they
                // are on cases 2 and 5.
                size_t case_index = which == 0 ? k : expected.size() - 1 - k;
                // Undoes the order in which expected was filled: case 5 is input 2 with text mode
                // on.
                size_t input = case_index / 2;
                bool text_mode = case_index % 2 == 1;
                Outcome got = run_coders(own, inputs[input], forms[input], text_mode);
                const Outcome& want = expected[case_index];
                if (!got.ok || got.packed != want.packed || got.crc != want.crc || got.lh1_back != want.lh1_back ||
                    got.lz5_back != want.lz5_back || got.stored_back != want.stored_back ||
                    got.lh5_back != want.lh5_back || got.lh7_back != want.lh7_back) {
                    // Mismatches are noted as text and reported after the joins from the test's
                    // own thread, so both threads finish all their rounds.
                    failures[which].push_back("case " + std::to_string(case_index) + " round " +
                                              std::to_string(round));
                }
            }
        }
    };
    std::thread first(work, 0);
    std::thread second(work, 1);
    first.join();
    second.join();
    for (int which = 0; which < 2; ++which) {
        for (const std::string& f : failures[which]) ADD_FAILURE() << "thread " << which << ": " << f;
    }
}

}  // namespace
