// The static-Huffman encoder's calls: a chunk parsed and coded on one record, the chunks of
// a source one after the other or a batch of them on several threads, and the joining of
// their bit strings.
#include "engine/pemrix_engine.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "engine/block_coder.h"
#include "engine/chunk_parse.h"
#include "engine/codec_io.h"
#include "engine/static_huffman.h"
#include "engine/source_reader.h"

namespace pemrix {

namespace {

// Everything one chunk's coding needs; one for each thread.
struct ChunkCoder {
    ChunkParser parser;
    BlockCoder blocks;
    uint8_t bits[CHUNK_BITS_BYTES];
};

ChunkBits code_chunk(ChunkCoder& c, const StaticHuffmanParams& params, int effort, const uint8_t* history,
                     int64_t history_length, const uint8_t* chunk, int32_t length) {
    const ParseEffort how = parse_effort(effort);
    parse_chunk(c.parser, params.window_bits, params.position_codes, how, history, history_length, chunk, length);
    BitCollector out{c.bits, 0, 0, 0};
    code_blocks(c.blocks, params.position_codes, params.position_bits, c.parser.tokens, c.parser.token_count, out);
    return ChunkBits{c.bits, settle_bits(out)};
}

std::unique_ptr<ChunkCoder> new_chunk_coder() {
    std::unique_ptr<ChunkCoder> c(new (std::nothrow) ChunkCoder);
    if (c == nullptr) return c;
    std::memset(c->parser.head, 0, sizeof c->parser.head);
    c->parser.base = 0;
    prepare_block_coder(c->blocks);
    return c;
}

// One chunk of a batch, for the thread that codes it.
struct ChunkJob {
    ChunkCoder* coder;
    const StaticHuffmanParams* params;
    int effort;
    const uint8_t* chunk;
    int64_t history_length;
    int32_t length;
    ChunkBits bits;
};

void run_chunk_job(void* argument) {
    ChunkJob& job = *static_cast<ChunkJob*>(argument);
    job.bits = code_chunk(*job.coder, *job.params, job.effort, job.chunk - job.history_length, job.history_length,
                          job.chunk, job.length);
}

void drain(BitJoiner& j) {
    if (j.fill == 0) return;
    if (j.status == CODEC_OK && j.sink.write(j.sink.context, j.buffer, (size_t)j.fill) != 0) {
        j.status = CODEC_WRITE_ERROR;
    }
    j.produced += j.fill;
    j.fill = 0;
}

inline void join_byte(BitJoiner& j, uint8_t byte) {
    j.buffer[j.fill++] = byte;
    if (j.fill == BIT_JOINER_BYTES) drain(j);
}

}  // namespace

struct StaticHuffmanEncoder {
    std::unique_ptr<ChunkCoder> coder;
    // More records for the threads of a call with several.
    std::vector<std::unique_ptr<ChunkCoder>> helpers;
    SourceReader reader;
    BitJoiner joiner;
    // One window of history, then the chunks of a batch.
    std::vector<uint8_t> input;
    std::vector<ChunkJob> jobs;
    std::vector<void*> threads;
};

StaticHuffmanEncoder* static_huffman_encoder_new() {
    std::unique_ptr<StaticHuffmanEncoder> e(new (std::nothrow) StaticHuffmanEncoder);
    if (e == nullptr) return nullptr;
    e->coder = new_chunk_coder();
    if (e->coder == nullptr) return nullptr;
    return e.release();
}

void static_huffman_encoder_free(StaticHuffmanEncoder* coder) {
    delete coder;
}

ChunkBits static_huffman_encode_chunk(StaticHuffmanEncoder* coder, const StaticHuffmanParams* params, int effort,
                                      const uint8_t* history, int64_t history_length, const uint8_t* chunk,
                                      int32_t length) {
    return code_chunk(*coder->coder, *params, effort, history, history_length, chunk, length);
}

void start_bit_joiner(BitJoiner* joiner, ByteSink sink) {
    BitJoiner& j = *joiner;
    j.sink = sink;
    j.status = CODEC_OK;
    j.produced = 0;
    j.partial = 0;
    j.partial_bits = 0;
    j.fill = 0;
}

CodecStatus join_chunk_bits(BitJoiner* joiner, const ChunkBits& bits) {
    BitJoiner& j = *joiner;
    const int64_t whole = bits.bit_count >> 3;
    const int rest = (int)(bits.bit_count & 7);
    const int k = j.partial_bits;
    if (k == 0) {
        for (int64_t i = 0; i < whole;) {
            const int64_t span = std::min<int64_t>(whole - i, BIT_JOINER_BYTES - j.fill);
            std::memcpy(j.buffer + j.fill, bits.bytes + i, (size_t)span);
            j.fill += (int32_t)span;
            i += span;
            if (j.fill == BIT_JOINER_BYTES) drain(j);
        }
    } else {
        for (int64_t i = 0; i < whole; ++i) {
            const uint8_t b = bits.bytes[i];
            join_byte(j, (uint8_t)(j.partial | b >> k));
            j.partial = (uint8_t)(b << (8 - k));
        }
    }
    if (rest > 0) {
        const uint8_t b = bits.bytes[whole];
        j.partial = (uint8_t)(j.partial | b >> k);
        if (k + rest >= 8) {
            join_byte(j, j.partial);
            j.partial = (uint8_t)(b << (8 - k));
        }
        j.partial_bits = (k + rest) & 7;
    }
    return j.status;
}

CodecStatus finish_bit_joiner(BitJoiner* joiner) {
    BitJoiner& j = *joiner;
    if (j.partial_bits > 0) join_byte(j, j.partial);
    j.partial = 0;
    j.partial_bits = 0;
    drain(j);
    return j.status;
}

CodecResult static_huffman_encode(StaticHuffmanEncoder* e, const StaticHuffmanParams* params, int effort,
                                  const EncodeRequest& request) {
    // Records for as many chunks at once as there are threads that may start.
    const int threads = request.launcher.start != nullptr ? std::clamp(request.threads, 1, 64) : 1;
    for (int t = (int)e->helpers.size(); t < threads - 1; ++t) {
        std::unique_ptr<ChunkCoder> helper = new_chunk_coder();
        if (helper == nullptr) break;
        e->helpers.push_back(std::move(helper));
    }
    const int batch_chunks = 1 + std::min((int)e->helpers.size(), threads - 1);
    const int64_t window = (int64_t)1 << params->window_bits;
    const size_t needed = (size_t)window + (size_t)batch_chunks * SH_CHUNK_BYTES;
    if (e->input.size() < needed) e->input.resize(needed);
    e->jobs.resize((size_t)batch_chunks);
    e->threads.resize((size_t)batch_chunks);
    uint8_t* const batch = e->input.data() + window;

    start_source_reader(e->reader, request.source, request.text_mode);
    start_bit_joiner(&e->joiner, request.sink);
    int64_t history = 0;  // bytes of history before the batch (up to a window)
    bool more = true;
    while (more && e->joiner.status == CODEC_OK) {
        int chunks = 0;
        while (chunks < batch_chunks && more) {
            uint8_t* const chunk = batch + (size_t)chunks * SH_CHUNK_BYTES;
            const int32_t got = read_source_block(e->reader, chunk, SH_CHUNK_BYTES);
            more = got == SH_CHUNK_BYTES;
            if (got <= 0) break;
            ChunkCoder* coder = chunks == 0 ? e->coder.get() : e->helpers[(size_t)chunks - 1].get();
            e->jobs[(size_t)chunks] = {coder, params, effort, chunk, history + (int64_t)chunks * SH_CHUNK_BYTES, got, {}};
            ++chunks;
        }
        if (e->reader.status != CODEC_OK || chunks == 0) break;
        // Chunks 1 on go to launched threads when they start, chunk 0 (and any whose thread
        // did not start) is coded here.
        for (int i = 1; i < chunks; ++i) {
            e->threads[(size_t)i] = request.launcher.start(request.launcher.context, run_chunk_job, &e->jobs[(size_t)i]);
        }
        run_chunk_job(&e->jobs[0]);
        for (int i = 1; i < chunks; ++i) {
            if (e->threads[(size_t)i] == nullptr) run_chunk_job(&e->jobs[(size_t)i]);
            else request.launcher.join(request.launcher.context, e->threads[(size_t)i]);
        }
        for (int i = 0; i < chunks; ++i) join_chunk_bits(&e->joiner, e->jobs[(size_t)i].bits);
        report_progress(request.progress, e->reader.count);
        // The last window of the batch is the next one's history.
        const int64_t batch_bytes = (int64_t)(chunks - 1) * SH_CHUNK_BYTES + e->jobs[(size_t)chunks - 1].length;
        const int64_t keep = std::min(window, history + batch_bytes);
        std::memmove(batch - keep, batch + batch_bytes - keep, (size_t)keep);
        history = keep;
    }
    finish_bit_joiner(&e->joiner);

    CodecResult result{CODEC_OK, e->reader.crc, e->reader.count, e->joiner.produced};
    if (e->reader.status != CODEC_OK) {
        result.status = e->reader.status;
    } else if (e->joiner.status != CODEC_OK) {
        result.status = e->joiner.status;
    }
    return result;
}

}  // namespace pemrix
