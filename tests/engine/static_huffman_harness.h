// Runs the static-Huffman decoder over memory for the engine's tests.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec_streams.h"
#include "engine/static_huffman.h"

namespace sh_harness {

using namespace pemrix;

using Bytes = std::vector<uint8_t>;

struct DecodeRun {
    int64_t packed_size = -1;           // -1: the size of the packed bytes
    Bytes trailing;                     // after the packed bytes, where the decoder must not read
    size_t piece = SIZE_MAX;            // bytes per source read at most
    size_t fail_read_at = SIZE_MAX;
    size_t fail_write_after = SIZE_MAX;
    bool text_mode = false;
    std::vector<int64_t>* progress = nullptr;  // every count reported
};

struct Decoded {
    CodecStatus status;
    Bytes output;
    uint64_t produced;
    uint16_t crc;
    size_t read;  // bytes taken from the source
};

inline StaticHuffmanDecoder* shared_decoder() {
    static StaticHuffmanDecoderOwner decoder(static_huffman_decoder_new());
    return decoder.get();
}

inline void record_progress(void* context, int64_t done) {
    static_cast<std::vector<int64_t>*>(context)->push_back(done);
}

inline Decoded decode(const char* method, const Bytes& packed, uint64_t original_size, const DecodeRun& run = {}) {
    Bytes input = packed;
    input.insert(input.end(), run.trailing.begin(), run.trailing.end());
    testing_support::MemorySource source;
    source.data = input.data();
    source.size = input.size();
    source.piece = run.piece;
    source.fail_at = run.fail_read_at;
    testing_support::MemorySink sink;
    sink.fail_after = run.fail_write_after;
    ProgressObserver progress = {run.progress, run.progress ? record_progress : nullptr};
    const int64_t packed_size = run.packed_size < 0 ? (int64_t)packed.size() : run.packed_size;
    DecodeRequest request{testing_support::memory_source(&source), packed_size, (int64_t)original_size,
                          testing_support::memory_sink(&sink), run.text_mode, progress};
    CodecResult result = static_huffman_decode(shared_decoder(), static_huffman_params(method), request);
    EXPECT_EQ((size_t)result.consumed, source.at);
    return Decoded{result.status, sink.bytes, (uint64_t)result.produced, result.crc, source.at};
}

}  // namespace sh_harness
