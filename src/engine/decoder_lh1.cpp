// The "-lh1-" decoder. The history and the decoded bytes share one flat buffer: 4096 bytes
// of history, then a block of output that is handed on (with its CRC) when full, after
// which the last 4096 bytes become the history of the next block. Matches never wrap.
#include <cstring>

#include "engine/decoder.h"
#include "engine/match_copy.h"
#include "engine/model_steps.h"

namespace pemrix {

namespace {

// Bytes produced between two reports to the progress observer.
constexpr int64_t REPORT_INTERVAL = 4096;

// The history before the first byte: the window positions from the write position 4036 on,
// that is 60 zeros (positions 4036 to 4095), then 4036 spaces (positions 0 to 4035).
void reset_history(uint8_t* flat) {
    std::memset(flat, 0, LOOKAHEAD);
    std::memset(flat + LOOKAHEAD, ' ', WINDOW_SIZE - LOOKAHEAD);
}

// Decodes until expected bytes are produced or the input runs out; returns the count.
int64_t decode_lh1(Lh1Decoder& d, int64_t expected, const ProgressObserver& progress) {
    HuffmanModel& model = d.model;
    BitInput& in = d.input;
    int64_t count = 0;
    int64_t next_report = progress.step != nullptr ? 1 : INT64_MAX;
    uint8_t* const block = d.flat + WINDOW_SIZE;
    uint8_t* at = block;
    while (count < expected) {
        if (at >= block + LH1_MELT_BLOCK) {
            put_decoded_block(d.output, block, at - block);
            std::memmove(d.flat, at - WINDOW_SIZE, WINDOW_SIZE);
            d.history_fresh = false;
            at = block;
            if (d.output.status != CODEC_OK) return count;  // the rest would go nowhere
        }
        fill_bits(in);
        if (in.overrun) [[unlikely]] break;
        int used;
        uint16_t nodes[32];
        int symbol = symbol_in_bits_by_prefix(model, d.prefixes, in.word.bits, &used, nodes);
        count_symbol_below(model, symbol, nodes, used);
        if (symbol < 256) {
            take_bits(in, used);
            *at++ = (uint8_t)symbol;
            count++;
        } else {
            int position_used;
            unsigned position = position_in_bits(in.word.bits << used, &position_used);
            take_bits(in, used + position_used);
            unsigned length = (unsigned)(symbol - 255 + MATCH_THRESHOLD);
            copy_match(at, position + 1, length);
            at += length;
            count += length;
        }
        if (count >= next_report) {
            report_progress(progress, count);
            next_report = count + REPORT_INTERVAL;
        }
    }
    put_decoded_block(d.output, block, at - block);
    return count;
}

}  // namespace

CodecResult lh1_decode(Lh1Decoder* handle, const DecodeRequest& request) {
    Lh1Decoder& coder = *handle;
    start_model(coder.model);
    if (!coder.prefixes_cleared) {
        start_prefix_table(coder.prefixes);
        coder.prefixes_cleared = true;
    }
    start_bit_input(coder.input, request.source, request.packed_size);
    start_decoded_output(coder.output, request.sink, request.text_mode);
    if (!coder.history_fresh) {
        reset_history(coder.flat);
        coder.history_fresh = true;
    }
    int64_t produced = 0;
    if (request.original_size > 0) {
        produced = decode_lh1(coder, request.original_size, request.progress);
        report_progress(request.progress, produced);
    }
    int64_t packed = request.packed_size > 0 ? request.packed_size : 0;
    CodecResult result{CODEC_OK, coder.output.crc, packed - coder.input.remaining, produced};
    if (coder.input.status != CODEC_OK) result.status = coder.input.status;
    else if (coder.output.status != CODEC_OK) result.status = coder.output.status;
    else if (coder.input.overrun) result.status = CODEC_DAMAGED;
    return result;
}

}  // namespace pemrix
