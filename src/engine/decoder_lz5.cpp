// The "-lz5-" decoder: groups of a flag byte and eight items, each a literal byte or a copy
// of 3 to 18 bytes from an absolute position of the 4096-byte window.
//
// The window is kept flat: the last 4096 bytes produced lie just before the write index, and
// new bytes are appended behind them until a block is handed on. A copy from ring position p
// then reads from (write index - distance), distance being how far p lies behind the ring
// write position (4096 when p is the write position itself: the byte still there was
// written 4096 bytes ago). The packed data is read in blocks, and every byte past its end
// reads as 0xFF, also inside a copy item.
#include <cstring>

#include "engine/decoder.h"

namespace pemrix {

namespace {

constexpr int32_t RING_MASK = LZ5_RING - 1;
constexpr int32_t FIRST_WRITE = 4078;  // ring position of the first byte produced
constexpr int32_t LONGEST_COPY = 18;
// Bytes past the packed data that a decoding may take before the member counts as damaged.
constexpr int64_t PAST_END_ALLOWED = 8;
// Bytes produced between two reports to the progress observer.
constexpr int64_t REPORT_INTERVAL = 4096;

// The window before the first byte: 13 copies of each value, an ascending and a descending
// run, 128 zeros, 128 spaces.
struct InitialRing {
    uint8_t bytes[LZ5_RING];
};

constexpr InitialRing build_initial_ring() {
    InitialRing ring{};
    int p = 0;
    for (int value = 0; value < 256; ++value) {
        for (int k = 0; k < 13; ++k) ring.bytes[p++] = (uint8_t)value;
    }
    for (int value = 0; value < 256; ++value) ring.bytes[p++] = (uint8_t)value;
    for (int value = 255; value >= 0; --value) ring.bytes[p++] = (uint8_t)value;
    for (int k = 0; k < 128; ++k) ring.bytes[p++] = 0;
    for (int k = 0; k < 128; ++k) ring.bytes[p++] = ' ';
    return ring;
}

constexpr InitialRing INITIAL_RING = build_initial_ring();

// Makes sure a whole group can be taken from the input without further checks; false once
// the decoding has taken too many bytes past the packed data.
bool ensure_group_input(Lz5Decoder& d) {
    if (d.input_end - d.input_next >= LZ5_GROUP_BYTES) return true;
    if (d.input_next > d.data_end) d.past_end += d.input_next - d.data_end;
    if (d.past_end > PAST_END_ALLOWED) return false;
    int32_t left = d.data_end > d.input_next ? d.data_end - d.input_next : 0;
    std::memmove(d.input, d.input + d.input_next, (size_t)left);
    d.input_next = 0;
    d.data_end = left;
    while (d.data_end < LZ5_GROUP_BYTES && d.remaining > 0) {
        size_t room = (size_t)(LZ5_INPUT_BLOCK - d.data_end);
        if ((int64_t)room > d.remaining) room = (size_t)d.remaining;
        long got = d.source.read(d.source.context, d.input + d.data_end, room);
        if (got <= 0) {
            // A source that ends early is a cut-off member: its data ends here.
            if (got < 0) d.status = CODEC_READ_ERROR;
            d.remaining = 0;
            break;
        }
        d.data_end += (int32_t)got;
        d.remaining -= got;
    }
    d.input_end = d.data_end;
    if (d.input_end < LZ5_GROUP_BYTES) {
        std::memset(d.input + d.input_end, 0xFF, (size_t)(LZ5_GROUP_BYTES - d.input_end));
        d.input_end = LZ5_GROUP_BYTES;
    }
    return true;
}

// Decodes until expected bytes are produced or the input runs out; returns the count.
int64_t decode_lz5(Lz5Decoder& d, int64_t expected, const ProgressObserver& progress) {
    uint8_t* flat = d.flat;
    // flat[RING - k] holds the ring byte k places behind the write position.
    for (int32_t i = 0; i < LZ5_RING; ++i) flat[i] = INITIAL_RING.bytes[(i + FIRST_WRITE - LZ5_RING) & RING_MASK];
    int32_t f = LZ5_RING;
    int32_t r = FIRST_WRITE;
    int64_t count = 0;
    int64_t next_report = progress.step != nullptr ? 1 : INT64_MAX;
    while (count < expected && ensure_group_input(d)) {
        const uint8_t* in = d.input + d.input_next;
        unsigned flags = *in++;
        for (int item = 0; item < 8 && count < expected; ++item, flags >>= 1) {
            if (f > LZ5_RING + LZ5_OUTPUT_BLOCK - LONGEST_COPY) {
                put_decoded_block(d.output, flat + LZ5_RING, f - LZ5_RING);
                std::memmove(flat, flat + f - LZ5_RING, LZ5_RING);
                f = LZ5_RING;
            }
            if (flags & 1) {
                flat[f++] = *in++;
                r = (r + 1) & RING_MASK;
                count += 1;
            } else {
                int32_t position = ((in[1] & 0xF0) << 4) | in[0];
                int32_t length = (in[1] & 0x0F) + 3;
                in += 2;
                int32_t distance = (r - position) & RING_MASK;
                if (distance == 0) distance = LZ5_RING;
                uint8_t* to = flat + f;
                const uint8_t* from = to - distance;
                if (distance >= 8) {
                    for (int32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
                } else {
                    for (int32_t k = 0; k < length; ++k) to[k] = from[k];
                }
                f += length;
                r = (r + length) & RING_MASK;
                count += length;
            }
        }
        d.input_next = (int32_t)(in - d.input);
        if (count >= next_report) {
            report_progress(progress, count);
            next_report = count + REPORT_INTERVAL;
        }
        if (d.output.status != CODEC_OK) break;  // the rest would go nowhere
    }
    put_decoded_block(d.output, flat + LZ5_RING, f - LZ5_RING);
    return count;
}

}  // namespace

CodecResult lz5_decode(Lz5Decoder* handle, const DecodeRequest& request) {
    Lz5Decoder& coder = *handle;
    coder.source = request.source;
    coder.remaining = request.packed_size > 0 ? request.packed_size : 0;
    coder.past_end = 0;
    coder.status = CODEC_OK;
    coder.input_next = coder.data_end = coder.input_end = 0;
    start_decoded_output(coder.output, request.sink, request.text_mode);
    int64_t produced = 0;
    if (request.original_size > 0) {
        produced = decode_lz5(coder, request.original_size, request.progress);
        report_progress(request.progress, produced);
    }
    int64_t packed = request.packed_size > 0 ? request.packed_size : 0;
    CodecResult result{CODEC_OK, coder.output.crc, packed - coder.remaining, produced};
    if (coder.status != CODEC_OK) result.status = coder.status;
    else if (coder.output.status != CODEC_OK) result.status = coder.output.status;
    else if (coder.past_end > PAST_END_ALLOWED) result.status = CODEC_DAMAGED;
    return result;
}

}  // namespace pemrix
