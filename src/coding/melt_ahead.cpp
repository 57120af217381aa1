#include "coding/melt_ahead.h"

#include <cstdlib>
#include <cstring>
#include <deque>

#include "base/messages.h"
#include "coding/memory_io.h"
#include "coding/worker_group.h"
#include "platform/host.h"

namespace {

constexpr int64_t BUDGET = 64 << 20;

struct Pending {
    std::unique_ptr<MeltRun> run;
    int64_t weight = 0;
    bool done = false;
};

struct Pool {
    WorkerGroup group;
    std::condition_variable front_done;
    std::deque<Pending> runs;  // in archive order; the front is taken first
    uint64_t base = 0;         // number of the front run (runs are numbered as handed on)
    uint64_t next = 0;         // number of the first run not started
    int64_t held = 0;
    int idle = 0;              // workers waiting for a run
    bool walk_waits = false;   // the walk waits for the front run
};

// From melt_ahead_start to melt_ahead_stop. Process-wide: the fatal path's step, which has
// no context, stops the workers through it.
Pool* pool = nullptr;
// The pool of workers a fatal error stopped: its runs still hold the walk's contexts (files
// made ahead), which only the walk frees, so it is kept as it is until the process ends.
Pool* halted = nullptr;

void halt_workers();

// Takes the pool out with its workers stopped and joined; nullptr when none runs.
Pool* stopped_pool() {
    if (pool == nullptr) return nullptr;
    remove_fatal_cleanup(halt_workers);
    stop_workers(&pool->group);
    Pool* stopped = pool;
    pool = nullptr;
    return stopped;
}

// The fatal path's step: the workers stop and are joined, their runs kept.
void halt_workers() {
    Pool* stopped = stopped_pool();
    if (stopped == nullptr) return;
    // Only a harness that leaves the fatal path and goes on halts a second pool.
    delete halted;
    halted = stopped;
}

int discard(void*, const uint8_t*, size_t) {
    return 0;
}

int keep(void* context, const uint8_t* data, size_t count) {
    std::vector<uint8_t>* output = static_cast<std::vector<uint8_t>*>(context);
    output->insert(output->end(), data, data + count);
    return 0;
}

// No memory for a decoder ends the process, as a failed allocation of a run's bytes does.
template <typename Decoder>
Decoder* made(std::unique_ptr<Decoder, pemrix::CoderFree>& decoder, Decoder* (*make)()) {
    if (!decoder) decoder.reset(make());
    if (!decoder) std::abort();
    return decoder.get();
}

// Stored data is as long as the member claims; a claim beyond the packed data would take
// the next member's bytes, so only the packed data is copied and the member is damaged, as
// it is when the archive ends before the copy does.
void copy_member(MeltDecoders& decoders, const MeltRun& run, MeltMember& member, pemrix::ByteSource source,
                 pemrix::ByteSink sink) {
    bool with_crc = member.method == MELT_STORED;
    int64_t count = member.original_size <= member.packed_size ? member.original_size : member.packed_size;
    pemrix::CopyRequest request{source, sink, count,
                                run.text_mode ? pemrix::LINE_ENDS_CR_DROPPED : pemrix::LINE_ENDS_KEPT, with_crc};
    pemrix::CodecResult result = pemrix::stored_copy(made(decoders.stored, pemrix::stored_copy_new), request);
    bool damaged = result.status == pemrix::CODEC_READ_ERROR || member.original_size > member.packed_size;
    member.status = damaged ? pemrix::CODEC_DAMAGED : pemrix::CODEC_OK;
    member.crc = with_crc ? result.crc : (uint16_t)0;
    member.progress = 0;
}

void melt_member(MeltDecoders& decoders, MeltRun& run, MeltMember& member) {
    size_t output_at = run.output.size();
    member.output_size = 0;
    member.status = pemrix::CODEC_OK;
    member.crc = 0;
    member.progress = 0;
    if (member.method == MELT_NOTHING) return;
    SliceReader slice{run.packed.data() + member.packed_at, member.packed_got, 0};
    pemrix::ByteSource source = slice_byte_source(&slice);
    pemrix::ByteSink sink = run.keep_output ? pemrix::ByteSink{&run.output, keep} : pemrix::ByteSink{nullptr, discard};
    if (member.method == MELT_STORED || member.method == MELT_STORED_UNCHECKED) {
        copy_member(decoders, run, member, source, sink);
    } else {
        pemrix::ProgressObserver progress = progress_keeper(&member.progress);
        pemrix::DecodeRequest request{source, member.packed_size, member.original_size, sink, run.text_mode, progress};
        pemrix::CodecResult result =
            member.method == MELT_LH1 ? pemrix::lh1_decode(made(decoders.lh1, pemrix::lh1_decoder_new), request)
            : member.method == MELT_LZ5
                ? pemrix::lz5_decode(made(decoders.lz5, pemrix::lz5_decoder_new), request)
                : pemrix::static_huffman_decode(made(decoders.static_huffman, pemrix::static_huffman_decoder_new),
                                                member.params, request);
        member.status = result.status;
        member.crc = result.crc;
    }
    member.output_size = run.output.size() - output_at;
}

void melt_run(MeltDecoders& decoders, MeltRun& run) {
    run.output.clear();
    if (run.keep_output) {
        int64_t expected = 0;
        for (const MeltMember& member : run.members) expected += member.original_size > 0 ? member.original_size : 0;
        run.output.reserve((size_t)expected);
    }
    for (MeltMember& member : run.members) melt_member(decoders, run, member);
    // The output is complete: where each member's bytes lie no longer moves.
    size_t at = 0;
    for (MeltMember& member : run.members) {
        member.output = run.output.data() + at;
        at += member.output_size;
    }
    if (run.deliver == nullptr) return;
    for (MeltMember& member : run.members) {
        if (member.deliver_context != nullptr) run.deliver(member, member.deliver_context);
    }
}

void work() {
    MeltDecoders decoders;
    std::unique_lock<std::mutex> held(pool->group.lock);
    for (;;) {
        if (pool->group.stopping) return;
        if (pool->next >= pool->base + pool->runs.size()) {
            ++pool->idle;
            pool->group.work_ready.wait(held);
            --pool->idle;
            continue;
        }
        uint64_t number = pool->next++;
        MeltRun* run = pool->runs[number - pool->base].run.get();
        held.unlock();
        melt_run(decoders, *run);
        held.lock();
        // A run is taken only once done, so it is still there.
        pool->runs[number - pool->base].done = true;
        if (pool->walk_waits && pool->runs.front().done) pool->front_done.notify_one();
    }
}

}  // namespace

int64_t melt_member_weight(int64_t original_size, bool keep_output) {
    return (int64_t)sizeof(MeltMember) + (keep_output && original_size > 0 ? original_size : 0);
}

int64_t melt_run_weight(const MeltRun& run) {
    int64_t weight = (int64_t)(run.packed.size() + run.kept.size());
    for (const MeltMember& member : run.members) weight += melt_member_weight(member.original_size, run.keep_output);
    return weight;
}

void melt_ahead_start(int threads) {
    if (threads < 2) return;
    pool = new Pool;
    start_workers(&pool->group, threads, work);
    // A fatal error stops and joins them before the process ends.
    add_fatal_cleanup(halt_workers);
}

bool melt_ahead_running() {
    return pool != nullptr;
}

int64_t largest_member_ahead() {
    return BUDGET / 8;
}

bool melt_ahead_has_room(int64_t weight) {
    std::lock_guard<std::mutex> held(pool->group.lock);
    return pool->runs.empty() || pool->held + weight <= BUDGET;
}

void melt_ahead_submit(std::unique_ptr<MeltRun> run) {
    std::lock_guard<std::mutex> held(pool->group.lock);
    Pending pending;
    pending.weight = melt_run_weight(*run);
    pending.run = std::move(run);
    pool->held += pending.weight;
    pool->runs.push_back(std::move(pending));
    if (pool->idle > 0) pool->group.work_ready.notify_one();
}

void melt_ahead_take(std::vector<std::unique_ptr<MeltRun>>* done, bool wait) {
    std::unique_lock<std::mutex> held(pool->group.lock);
    if (wait && !pool->runs.empty() && !pool->runs.front().done) {
        pool->walk_waits = true;
        pool->front_done.wait(held, [] { return pool->runs.front().done; });
        pool->walk_waits = false;
    }
    while (!pool->runs.empty() && pool->runs.front().done) {
        pool->held -= pool->runs.front().weight;
        done->push_back(std::move(pool->runs.front().run));
        pool->runs.pop_front();
        ++pool->base;
    }
}

void melt_run_here(MeltRun* run, MeltDecoders* decoders) {
    melt_run(*decoders, *run);
}

void melt_ahead_stop() {
    delete stopped_pool();
}
