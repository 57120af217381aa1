// The whole-buffer calls: each coder's streaming call over a source that reads a buffer and
// a sink that fills one.
#include <cstring>

#include "engine/pemrix_engine.h"

namespace pemrix {

namespace {

// Runs the streaming coders on plain memory by giving them callbacks over a BufferSource and a
// BufferSink. Each call builds both on its stack, points a request at them, runs the coder and
// lets buffer_result merge the sink's state into the result. The encoders and the stored copy fail
// when out is too small, while the decoders go through decode_buffer, whose sink drops the excess.
// The requests hold pointers to these locals, so they are valid only during the call.
struct BufferSource {
    const uint8_t* data;
    size_t size;
    size_t at;
};

// Hands out what is left when count asks for more, and 0 once the data is used up. The copy is
// skipped for 0 bytes, since memcpy may not be given a null pointer even then.
long read_buffer(void* context, uint8_t* buffer, size_t count) {
    BufferSource* source = static_cast<BufferSource*>(context);
    size_t left = source->size - source->at;
    if (count > left) count = left;
    if (count > 0) std::memcpy(buffer, source->data + source->at, count);
    source->at += count;
    return (long)count;
}

// clip: the bytes beyond capacity are left out (a decoder's last match); otherwise they
// make the write fail.
struct BufferSink {
    uint8_t* out;
    size_t capacity;
    size_t filled;
    bool clip;
    bool full;
};

// A piece is refused whole or cut, depending on clip. With capacity 10, filled 8 and a count of 5,
// a clipping sink copies 2 bytes and still returns 0; the other copies nothing, sets full and
// returns -1.
int write_buffer(void* context, const uint8_t* data, size_t count) {
    BufferSink* sink = static_cast<BufferSink*>(context);
    size_t room = sink->capacity - sink->filled;
    if (count > room) {
        if (!sink->clip) {
            sink->full = true;
            return -1;
        }
        count = room;
    }
    if (count > 0) std::memcpy(sink->out + sink->filled, data, count);
    sink->filled += count;
    return 0;
}

// The streaming call's result with what the buffer sink saw: produced counts the bytes put
// in out, and a failed write can only have been a full buffer.
CodecResult buffer_result(CodecResult result, const BufferSink& sink) {
    // The sink's own flag decides, whatever status the coder gave the failed write. A clipping
    // sink never sets full, so a decoder's status passes through unchanged.
    if (sink.full) result.status = CODEC_OUTPUT_FULL;
    result.produced = (int64_t)sink.filled;
    return result;
}

// decode: CodecResult (const DecodeRequest&).
template <typename Decode>
CodecResult decode_buffer(Decode decode, const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    BufferSource source{data, size, 0};
    BufferSink sink{out, capacity, 0, true, false};
    DecodeRequest request{ByteSource{&source, read_buffer}, (int64_t)size, (int64_t)capacity,
                          ByteSink{&sink, write_buffer}, false, ProgressObserver{nullptr, nullptr}};
    // sink goes by reference and is read inside buffer_result, after decode has run; a copy made
    // as an argument could be taken before the decoder wrote anything.
    return buffer_result(decode(request), sink);
}

}  // namespace

CodecResult lh1_encode_buffer(Lh1Encoder* coder, const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    BufferSource source{data, size, 0};
    // No clipping here: an encoded stream cut short would be useless, so a small out ends in
    // CODEC_OUTPUT_FULL.
    BufferSink sink{out, capacity, 0, false, false};
    EncodeRequest request{ByteSource{&source, read_buffer}, ByteSink{&sink, write_buffer}, false,
                          ProgressObserver{nullptr, nullptr}};
    return buffer_result(lh1_encode(coder, request), sink);
}

CodecResult static_huffman_encode_buffer(StaticHuffmanEncoder* coder, const StaticHuffmanParams* params, int effort,
                                         const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    BufferSource source{data, size, 0};
    BufferSink sink{out, capacity, 0, false, false};
    EncodeRequest request{ByteSource{&source, read_buffer}, ByteSink{&sink, write_buffer}, false,
                          ProgressObserver{nullptr, nullptr}};
    return buffer_result(static_huffman_encode(coder, params, effort, request), sink);
}

CodecResult lh1_decode_buffer(Lh1Decoder* coder, const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    // The lambda binds the coder, which gives all decoders the one-argument form decode_buffer
    // expects.
    return decode_buffer([coder](const DecodeRequest& r) { return lh1_decode(coder, r); }, data, size, out, capacity);
}

CodecResult lz5_decode_buffer(Lz5Decoder* coder, const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    return decode_buffer([coder](const DecodeRequest& r) { return lz5_decode(coder, r); }, data, size, out, capacity);
}

CodecResult static_huffman_decode_buffer(StaticHuffmanDecoder* coder, const StaticHuffmanParams* params,
                                         const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    return decode_buffer([coder, params](const DecodeRequest& r) { return static_huffman_decode(coder, params, r); },
                         data, size, out, capacity);
}

CodecResult stored_copy_buffer(StoredCopy* copy, const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
    BufferSource source{data, size, 0};
    // A copy larger than capacity fails instead of being cut, as with the encoders; produced then
    // counts the pieces that fitted whole.
    BufferSink sink{out, capacity, 0, false, false};
    CopyRequest request{ByteSource{&source, read_buffer}, ByteSink{&sink, write_buffer}, (int64_t)size, LINE_ENDS_KEPT,
                        true};
    return buffer_result(stored_copy(copy, request), sink);
}

}  // namespace pemrix
