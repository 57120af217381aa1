// The static-Huffman encoder's calls: a chunk parsed and coded on one record, the chunks of
// a source coded on the caller's thread and any it was given, and the joining of their bit
// strings in order.
#include "engine/pemrix_engine.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "engine/bit_joiner.h"
#include "engine/block_coder.h"
#include "engine/chunk_parse.h"
#include "engine/codec_io.h"
#include "engine/static_huffman.h"
#include "engine/source_reader.h"

namespace pemrix {

namespace {

// Everything one chunk's parse and coding needs; one for each thread.
struct ChunkCoder {
    ChunkParser parser;
    BlockCoder blocks;
};

ChunkBits code_chunk(ChunkCoder& c, const StaticHuffmanParams& params, int effort, const uint8_t* history,
                     int64_t history_length, const uint8_t* chunk, int32_t length, uint8_t* bits) {
    const ParseEffort how = parse_effort(effort);
    parse_chunk(c.parser, params.window_bits, params.position_codes, how, history, history_length, chunk, length);
    BitCollector out{bits, 0, 0, 0};
    code_blocks(c.blocks, params.position_codes, params.position_bits, c.parser.tokens, c.parser.token_count, out);
    return ChunkBits{bits, settle_bits(out)};
}

std::unique_ptr<ChunkCoder> new_chunk_coder() {
    std::unique_ptr<ChunkCoder> c(new (std::nothrow) ChunkCoder);
    if (c == nullptr) return c;
    std::memset(c->parser.head, 0, sizeof c->parser.head);
    c->parser.base = 0;
    prepare_block_coder(c->blocks);
    return c;
}

// A chunk on its way: one window of history (as much of it as the source had), the chunk's
// bytes, and room for its bits. The slots form a ring: chunk k lives in slot k % count.
constexpr size_t SLOT_HISTORY = SH_WINDOW_MAX;
constexpr size_t SLOT_BYTES = SLOT_HISTORY + SH_CHUNK_BYTES + CHUNK_BITS_BYTES;

struct ChunkSlot {
    uint8_t* memory;
    int64_t history_length;
    int32_t length;
    bool coded;
    ChunkBits bits;
};

inline uint8_t* slot_chunk(const ChunkSlot& s) { return s.memory + SLOT_HISTORY; }
inline uint8_t* slot_bits(const ChunkSlot& s) { return s.memory + SLOT_HISTORY + SH_CHUNK_BYTES; }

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

// The chunks of one call: read by the caller's thread into free slots, claimed in order
// by whichever thread is free (the caller's too, rather than wait), joined in order by the
// caller's thread as each is done. Counts are chunk numbers; the lock guards them and the
// slots' coded flags.
struct ChunkPipeline {
    std::mutex lock;
    std::condition_variable work;  // a launched thread waits here for a chunk or the stop
    std::condition_variable done;  // the caller's thread waits here for the next to join
    int64_t filled = 0;
    int64_t claimed = 0;
    int64_t joined = 0;
    bool stopping = false;
    int slot_count = 0;
};

// What a launched thread works with.
struct ChunkWorker {
    StaticHuffmanEncoder* encoder;
    ChunkCoder* coder;
    void* thread;
};

constexpr int THREADS_MAX = 64;
constexpr int SLOTS_MAX = 2 * THREADS_MAX;

// Nothing that a call needs is allocated in a way that can throw: the record, the caller's
// thread's chunk record and two slots are made with it; more of them for more threads are
// taken as a call asks for them, and when there is no memory for them the call runs on
// fewer threads (the bytes are the same).
struct StaticHuffmanEncoder {
    std::unique_ptr<ChunkCoder> coder;
    std::unique_ptr<ChunkCoder> helpers[THREADS_MAX - 1];
    int helper_count = 0;
    SourceReader reader;
    BitJoiner joiner;
    std::unique_ptr<uint8_t[]> slot_memory;
    int slot_room = 0;  // slots that slot_memory holds
    ChunkSlot slots[SLOTS_MAX];
    ChunkWorker workers[THREADS_MAX - 1];
    int worker_count = 0;
    ChunkPipeline pipeline;
    // The call under way, for the launched threads.
    const StaticHuffmanParams* params = nullptr;
    int effort = 0;
};

namespace {

// Room for count slots; false (the old room kept) when there is no memory for it.
bool make_slot_room(StaticHuffmanEncoder& e, int count) {
    if (e.slot_room >= count) return true;
    std::unique_ptr<uint8_t[]> memory(new (std::nothrow) uint8_t[(size_t)count * SLOT_BYTES]);
    if (memory == nullptr) return false;
    e.slot_memory = std::move(memory);
    e.slot_room = count;
    return true;
}

}  // namespace

StaticHuffmanEncoder* static_huffman_encoder_new() {
    std::unique_ptr<StaticHuffmanEncoder> e(new (std::nothrow) StaticHuffmanEncoder);
    if (e == nullptr) return nullptr;
    e->coder = new_chunk_coder();
    if (e->coder == nullptr || !make_slot_room(*e, 2)) return nullptr;
    return e.release();
}

void static_huffman_encoder_free(StaticHuffmanEncoder* coder) {
    delete coder;
}

// The bits go to the first slot's room.
ChunkBits static_huffman_encode_chunk(StaticHuffmanEncoder* coder, const StaticHuffmanParams* params, int effort,
                                      const uint8_t* history, int64_t history_length, const uint8_t* chunk,
                                      int32_t length) {
    return code_chunk(*coder->coder, *params, effort, history, history_length, chunk, length,
                      coder->slot_memory.get() + SLOT_HISTORY + SH_CHUNK_BYTES);
}

BitJoiner* bit_joiner_new() {
    return new (std::nothrow) BitJoiner;
}

void bit_joiner_free(BitJoiner* joiner) {
    delete joiner;
}

int64_t bit_joiner_produced(const BitJoiner* joiner) {
    return joiner->produced;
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
        // Eight bytes a step: each shifted right by the k bits begun, the carry on top.
        int64_t i = 0;
        uint64_t carry = (uint64_t)j.partial << 56;
        for (; i + 8 <= whole; i += 8) {
            if (j.fill > BIT_JOINER_BYTES - 8) drain(j);
            uint64_t word;
            std::memcpy(&word, bits.bytes + i, 8);
            word = __builtin_bswap64(word);
            const uint64_t out = __builtin_bswap64(carry | word >> k);
            std::memcpy(j.buffer + j.fill, &out, 8);
            j.fill += 8;
            carry = word << (64 - k);
        }
        j.partial = (uint8_t)(carry >> 56);
        for (; i < whole; ++i) {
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

namespace {

ChunkSlot& slot_of(StaticHuffmanEncoder& e, int64_t chunk) {
    return e.slots[chunk % e.pipeline.slot_count];
}

void code_slot(StaticHuffmanEncoder& e, ChunkCoder& coder, ChunkSlot& s) {
    uint8_t* const chunk = slot_chunk(s);
    s.bits = code_chunk(coder, *e.params, e.effort, chunk - s.history_length, s.history_length, chunk, s.length,
                        slot_bits(s));
}

// A launched thread: the next chunk not yet claimed, until the stop.
void run_chunk_worker(void* argument) {
    ChunkWorker& w = *static_cast<ChunkWorker*>(argument);
    StaticHuffmanEncoder& e = *w.encoder;
    ChunkPipeline& p = e.pipeline;
    std::unique_lock<std::mutex> held(p.lock);
    for (;;) {
        while (!p.stopping && p.claimed == p.filled) p.work.wait(held);
        if (p.stopping) return;
        ChunkSlot& s = slot_of(e, p.claimed++);
        held.unlock();
        code_slot(e, *w.coder, s);
        held.lock();
        s.coded = true;
        p.done.notify_one();
    }
}

// Reads chunks into the free slots while the source lasts; false once it has ended (or
// failed).
bool fill_slots(StaticHuffmanEncoder& e, int64_t window, bool more) {
    ChunkPipeline& p = e.pipeline;
    while (more && p.filled - p.joined < p.slot_count) {
        ChunkSlot& s = slot_of(e, p.filled);
        const int32_t got = read_source_block(e.reader, slot_chunk(s), SH_CHUNK_BYTES);
        more = got == SH_CHUNK_BYTES;
        if (got <= 0 || e.reader.status != CODEC_OK) return false;
        // The history: the end of the chunk before, still in its slot (it is joined and
        // its slot refilled only after this one).
        s.history_length = 0;
        if (p.filled > 0) {
            const ChunkSlot& before = slot_of(e, p.filled - 1);
            s.history_length = std::min<int64_t>(window, before.history_length + before.length);
            std::memcpy(slot_chunk(s) - s.history_length, slot_chunk(before) + before.length - s.history_length,
                        (size_t)s.history_length);
        }
        s.length = got;
        s.coded = false;
        std::lock_guard<std::mutex> held(p.lock);
        ++p.filled;
        p.work.notify_one();
    }
    return more;
}

// Starts up to count threads (records and slots made as needed, fewer threads when there is
// no memory for them); returns how many started.
int start_workers(StaticHuffmanEncoder& e, const ThreadLauncher& launcher, int count) {
    count = std::min(count, THREADS_MAX - 1);
    while (e.helper_count < count) {
        std::unique_ptr<ChunkCoder> helper = new_chunk_coder();
        if (helper == nullptr) break;
        e.helpers[e.helper_count++] = std::move(helper);
    }
    count = std::min(count, e.helper_count);
    while (count > 0 && !make_slot_room(e, 2 * (count + 1))) --count;
    e.worker_count = 0;
    while (e.worker_count < count) {
        ChunkWorker& w = e.workers[e.worker_count];
        w = {&e, e.helpers[e.worker_count].get(), nullptr};
        w.thread = launcher.start(launcher.context, run_chunk_worker, &w);
        if (w.thread == nullptr) break;
        ++e.worker_count;
    }
    return e.worker_count;
}

void stop_workers(StaticHuffmanEncoder& e, const ThreadLauncher& launcher) {
    {
        std::lock_guard<std::mutex> held(e.pipeline.lock);
        e.pipeline.stopping = true;
        e.pipeline.work.notify_all();
    }
    for (int i = 0; i < e.worker_count; ++i) launcher.join(launcher.context, e.workers[i].thread);
    e.worker_count = 0;
}

}  // namespace

CodecResult static_huffman_encode(StaticHuffmanEncoder* e, const StaticHuffmanParams* params, int effort,
                                  const EncodeRequest& request) {
    const int threads = request.launcher.start != nullptr ? std::clamp(request.threads, 1, 64) : 1;
    const int64_t window = (int64_t)1 << params->window_bits;
    e->params = params;
    e->effort = effort;
    start_source_reader(e->reader, request.source, request.text_mode);
    start_bit_joiner(&e->joiner, request.sink);
    ChunkPipeline& p = e->pipeline;
    p.filled = p.claimed = p.joined = 0;
    p.stopping = false;

    // Two slots a thread: one chunk coding, one read or waiting to be joined behind a slower one.
    const int workers = threads > 1 ? start_workers(*e, request.launcher, threads - 1) : 0;
    p.slot_count = 2 * (workers + 1);
    for (int i = 0; i < p.slot_count; ++i) e->slots[i].memory = e->slot_memory.get() + (size_t)i * SLOT_BYTES;

    bool more = true;
    int64_t coded_bytes = 0;
    std::unique_lock<std::mutex> held(p.lock, std::defer_lock);
    for (;;) {
        more = fill_slots(*e, window, more);
        if (e->reader.status != CODEC_OK || p.joined == p.filled) break;
        ChunkSlot& next = slot_of(*e, p.joined);
        held.lock();
        if (!next.coded && p.claimed < p.filled) {
            // Rather than wait, this thread codes the next chunk nobody has taken.
            ChunkSlot& s = slot_of(*e, p.claimed++);
            held.unlock();
            code_slot(*e, *e->coder, s);
            held.lock();
            s.coded = true;
        }
        while (!next.coded) p.done.wait(held);
        held.unlock();
        join_chunk_bits(&e->joiner, next.bits);
        if (e->joiner.status != CODEC_OK) break;
        coded_bytes += next.length;
        held.lock();
        ++p.joined;
        held.unlock();
        report_progress(request.progress, coded_bytes);
    }
    if (workers > 0) stop_workers(*e, request.launcher);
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
