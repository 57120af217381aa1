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
// Jobs waiting at most, whatever their size: the walk keeps each one's header.
constexpr size_t MOST_PENDING = 4096;
// A worker takes consecutive jobs up to this much data at once, so that small members
// cost one lock for many.
constexpr int64_t RUN_BYTES = 64 << 10;
constexpr size_t RUN_JOBS = 64;

struct Pending {
    std::unique_ptr<MeltJob> job;
    bool done = false;
};

struct Pool {
    WorkerGroup group;
    std::condition_variable front_done;
    std::deque<Pending> jobs;  // in archive order; the front is taken first
    uint64_t base = 0;         // number of the front job (jobs are numbered as handed on)
    uint64_t next = 0;         // number of the first job not started
    int64_t held = 0;
    int idle = 0;              // workers waiting for a job
    size_t threads = 1;        // workers started
    bool walk_waits = false;   // the walk waits for the front job
};

Pool* pool = nullptr;  // from melt_ahead_start to melt_ahead_stop (which a fatal error calls too)

int discard(void*, const uint8_t*, size_t) {
    return 0;
}

int keep(void* context, const uint8_t* data, size_t count) {
    std::vector<uint8_t>* output = static_cast<std::vector<uint8_t>*>(context);
    output->insert(output->end(), data, data + count);
    return 0;
}

// A worker's decoders, each made when its method first comes.
struct Decoders {
    pemrix::Lh1DecoderOwner lh1;
    pemrix::Lz5DecoderOwner lz5;
    pemrix::StaticHuffmanDecoderOwner static_huffman;
};

// No memory for a decoder ends the process, as a failed allocation of a job's bytes does.
template <typename Decoder>
Decoder* made(std::unique_ptr<Decoder, pemrix::CoderFree>& decoder, Decoder* (*make)()) {
    if (!decoder) decoder.reset(make());
    if (!decoder) std::abort();
    return decoder.get();
}

void melt_job(Decoders& decoders, MeltJob& job) {
    MemoryReader memory{&job.packed, 0};
    pemrix::ByteSource source = memory_byte_source(&memory);
    pemrix::ByteSink sink = job.keep_output ? pemrix::ByteSink{&job.output, keep} : pemrix::ByteSink{nullptr, discard};
    if (job.keep_output) job.output.reserve((size_t)(job.original_size > 0 ? job.original_size : 0));
    pemrix::ProgressObserver progress = progress_keeper(&job.progress);
    job.progress = 0;
    pemrix::DecodeRequest request{source, job.packed_size, job.original_size, sink, job.text_mode, progress};
    pemrix::CodecResult result =
        job.method == MELT_LH1 ? pemrix::lh1_decode(made(decoders.lh1, pemrix::lh1_decoder_new), request)
        : job.method == MELT_LZ5
            ? pemrix::lz5_decode(made(decoders.lz5, pemrix::lz5_decoder_new), request)
            : pemrix::static_huffman_decode(made(decoders.static_huffman, pemrix::static_huffman_decoder_new),
                                            job.params, request);
    job.status = result.status;
    job.crc = result.crc;
}

void work() {
    Decoders decoders;
    std::vector<MeltJob*> run;
    std::unique_lock<std::mutex> held(pool->group.lock);
    for (;;) {
        if (pool->group.stopping) return;
        uint64_t end = pool->base + pool->jobs.size();
        if (pool->next >= end) {
            ++pool->idle;
            pool->group.work_ready.wait(held);
            --pool->idle;
            continue;
        }
        // A share of what waits, so that every worker gets some.
        size_t share = (size_t)(end - pool->next) / pool->threads;
        size_t most = share < 1 ? 1 : share < RUN_JOBS ? share : RUN_JOBS;
        uint64_t first = pool->next;
        int64_t bytes = 0;
        run.clear();
        while (pool->next < end && run.size() < most && (run.empty() || bytes < RUN_BYTES)) {
            MeltJob* job = pool->jobs[pool->next++ - pool->base].job.get();
            bytes += melt_job_weight(*job);
            run.push_back(job);
        }
        held.unlock();
        for (MeltJob* job : run) melt_job(decoders, *job);
        held.lock();
        // A job is taken only once done, so the run is still there.
        for (size_t i = 0; i < run.size(); ++i) pool->jobs[first + i - pool->base].done = true;
        if (pool->walk_waits && pool->jobs.front().done) pool->front_done.notify_one();
    }
}

}  // namespace

void melt_ahead_start(int threads) {
    if (threads < 2) return;
    pool = new Pool;
    pool->threads = (size_t)threads;
    start_workers(&pool->group, threads, work);
    // A fatal error stops and joins them before the process ends.
    add_fatal_cleanup(melt_ahead_stop);
}

bool melt_ahead_running() {
    return pool != nullptr;
}

int64_t largest_member_ahead() {
    return BUDGET / 8;
}

int64_t melt_job_weight(const MeltJob& job) {
    return (int64_t)job.packed.size() + (job.keep_output && job.original_size > 0 ? job.original_size : 0);
}

bool melt_ahead_has_room(size_t jobs, int64_t bytes) {
    std::lock_guard<std::mutex> held(pool->group.lock);
    return pool->jobs.size() + jobs <= MOST_PENDING && (pool->jobs.empty() || pool->held + bytes <= BUDGET);
}

void melt_ahead_submit(std::vector<std::unique_ptr<MeltJob>>* jobs) {
    if (jobs->empty()) return;
    std::lock_guard<std::mutex> held(pool->group.lock);
    for (std::unique_ptr<MeltJob>& job : *jobs) {
        pool->held += melt_job_weight(*job);
        Pending pending;
        pending.job = std::move(job);
        pool->jobs.push_back(std::move(pending));
    }
    jobs->clear();
    if (pool->idle > 0) pool->group.work_ready.notify_all();
}

void melt_ahead_take(std::vector<std::unique_ptr<MeltJob>>* done, bool wait) {
    std::unique_lock<std::mutex> held(pool->group.lock);
    if (wait && !pool->jobs.empty() && !pool->jobs.front().done) {
        pool->walk_waits = true;
        pool->front_done.wait(held, [] { return pool->jobs.front().done; });
        pool->walk_waits = false;
    }
    while (!pool->jobs.empty() && pool->jobs.front().done) {
        pool->held -= melt_job_weight(*pool->jobs.front().job);
        done->push_back(std::move(pool->jobs.front().job));
        pool->jobs.pop_front();
        ++pool->base;
    }
}

void melt_ahead_stop() {
    if (pool == nullptr) return;
    remove_fatal_cleanup(melt_ahead_stop);
    stop_workers(&pool->group);
    delete pool;
    pool = nullptr;
}
