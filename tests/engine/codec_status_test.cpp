// Every coder reports a failing source or sink as its status and stops soon after, instead
// of going on over the rest of its input.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/pemrix_engine.h"
#include "engine_coders.h"
#include "io_streams.h"
#include "lz5_fixture.h"

using namespace pemrix;

using namespace io_streams;

namespace {

using Coders = EngineCoders;

// One coder over a source of `input` and a sink; returns its result.
using Run = std::function<CodecResult(Coders&, MemorySource&, MemorySink&)>;

struct StatusCase {
    std::string what;
    Bytes input;
    Run run;
};

TEST(CodecStatus, AFailingSourceOrSinkIsTheStatusAndEndsTheWork) {
    Coders c;
    const Bytes plain = testing_support::words(400000, 5);
    MemorySource plain_source = source_over(plain);
    MemorySink packed;
    ASSERT_EQ(lh1_encode(c.encoder.get(), EncodeRequest{memory_source(&plain_source), memory_sink(&packed), false,
                                                   {nullptr, nullptr}})
                  .status,
              CODEC_OK);
    const Bytes lz5_packed = lz5_fixture::lz5_encode(plain, 0);
    const int64_t size = (int64_t)plain.size();
    const StatusCase cases[] = {
        {"-lh1- encoder", plain,
         [](Coders& c, MemorySource& in, MemorySink& out) {
             return lh1_encode(c.encoder.get(), EncodeRequest{memory_source(&in), memory_sink(&out), false, {nullptr, nullptr}});
         }},
        {"-lh1- decoder", packed.bytes,
         [size](Coders& c, MemorySource& in, MemorySink& out) {
             return lh1_decode(c.lh1.get(), DecodeRequest{memory_source(&in), (int64_t)in.size, size, memory_sink(&out),
                                                     false, {nullptr, nullptr}});
         }},
        {"-lz5- decoder", lz5_packed,
         [size](Coders& c, MemorySource& in, MemorySink& out) {
             return lz5_decode(c.lz5.get(), DecodeRequest{memory_source(&in), (int64_t)in.size, size, memory_sink(&out),
                                                     false, {nullptr, nullptr}});
         }},
        {"stored copy", plain,
         [size](Coders& c, MemorySource& in, MemorySink& out) {
             return stored_copy(c.stored.get(),
                                CopyRequest{memory_source(&in), memory_sink(&out), size, LINE_ENDS_CR_ADDED, true});
         }},
    };
    for (const StatusCase& k : cases) {
        SCOPED_TRACE(k.what);
        MemorySource whole = source_over(k.input);
        MemorySink all;
        ASSERT_EQ(k.run(c, whole, all).status, CODEC_OK);
        ASSERT_GT(all.bytes.size(), 50000u);  // more than a block or two of any coder

        // The source fails a third of the way in.
        MemorySource failing = source_over(k.input);
        failing.fail_at = k.input.size() / 3;
        MemorySink some;
        CodecResult read = k.run(c, failing, some);
        EXPECT_EQ(read.status, CODEC_READ_ERROR);
        EXPECT_LT(some.bytes.size(), all.bytes.size());

        // The sink refuses after its first bytes: little more of the source is read.
        MemorySource counted = source_over(k.input);
        MemorySink refusing;
        refusing.fail_after = 1000;
        CodecResult write = k.run(c, counted, refusing);
        EXPECT_EQ(write.status, CODEC_WRITE_ERROR);
        EXPECT_LE(refusing.bytes.size(), 1000u);
        EXPECT_LT(counted.at, k.input.size() / 2);

        // The same record serves the next member as if nothing had happened.
        MemorySource again = source_over(k.input);
        MemorySink same;
        EXPECT_EQ(k.run(c, again, same).status, CODEC_OK);
        EXPECT_EQ(same.bytes, all.bytes);
    }
}

}  // namespace
