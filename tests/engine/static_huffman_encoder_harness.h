// Runs the static-Huffman encoder over memory for the engine's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec_streams.h"
#include "coding/member_coding.h"
#include "engine/pemrix_engine.h"
#include "engine/static_huffman.h"

namespace sh_encoder_harness {

using namespace pemrix;
using Bytes = std::vector<uint8_t>;

using EncoderHandle = StaticHuffmanEncoderOwner;

inline EncoderHandle new_encoder() {
    return EncoderHandle(static_huffman_encoder_new());
}

// The encoder is made on the first call and kept until the program ends. The pointer returned is
// borrowed and must not be freed by the caller.
inline StaticHuffmanEncoder* shared_encoder() {
    static EncoderHandle encoder = new_encoder();
    return encoder.get();
}

// The defaults describe a plain run: SIZE_MAX puts the read and write failures out of reach, and a
// null progress vector means no observer.
struct EncodeRun {
    int threads = 1;
    bool text_mode = false;
    size_t piece = SIZE_MAX;  // bytes per source read at most
    size_t fail_read_at = SIZE_MAX;
    size_t fail_write_after = SIZE_MAX;
    std::vector<int64_t>* progress = nullptr;
    StaticHuffmanEncoder* coder = nullptr;  // null: the shared one
    ThreadLauncher launcher = engine_thread_launcher();
};

// The packed bytes are whatever the sink held when the call ended, also after a failure, so check
// the status first.
struct Encoded {
    CodecResult result;
    Bytes packed;
};

// The context must be the vector from EncodeRun::progress; encode passes this function only when
// that pointer is set.
inline void note_progress(void* context, int64_t done) {
    static_cast<std::vector<int64_t>*>(context)->push_back(done);
}

inline Encoded encode(const char* method, int effort, const Bytes& data, const EncodeRun& run = {}) {
    testing_support::MemorySource source;
    source.data = data.data();
    source.size = data.size();
    source.piece = run.piece;
    source.fail_at = run.fail_read_at;
    testing_support::MemorySink sink;
    sink.fail_after = run.fail_write_after;
    // Source and sink are locals that the request points into, which holds because the encode call
    // below finishes before they go out of scope.
    EncodeRequest request{testing_support::memory_source(&source), testing_support::memory_sink(&sink), run.text_mode,
                          ProgressObserver{run.progress, run.progress ? note_progress : nullptr}, run.threads,
                          run.launcher};
    StaticHuffmanEncoder* coder = run.coder != nullptr ? run.coder : shared_encoder();
    CodecResult result = static_huffman_encode(coder, static_huffman_params(method), effort, request);
    return Encoded{result, sink.bytes};
}

}  // namespace sh_encoder_harness
