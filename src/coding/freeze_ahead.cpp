#include "coding/freeze_ahead.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <deque>
#include <string>

#include "coding/member_coding.h"
#include "base/messages.h"
#include "coding/memory_io.h"
#include "coding/source_file.h"
#include "coding/worker_group.h"
#include "platform/host.h"

namespace {

// Results waiting for the merge, raw bytes and packed data together, stay below this.
constexpr int64_t BUDGET = 64 << 20;

enum JobState { WAITING, RUNNING, DONE, DROPPED };

struct Job {
    std::string path;
    FileStatus seen;
    int64_t size;
    int64_t reserved = 0;  // counted against the budget from its start to its take
    JobState state = WAITING;
    std::unique_ptr<FrozenFile> frozen;
};

// The shared state: jobs in the merge's order; those before head were taken or dropped,
// those from next on are not started yet.
struct Pool {
    WorkerGroup group;
    std::condition_variable job_done;    // for the merge waiting on a job
    size_t awaited = SIZE_MAX;           // the job it waits for
    int waiting_for_room = 0;            // workers with a job to start but no budget for it
    std::deque<Job> jobs;
    size_t base = 0;  // index of jobs.front() among all jobs ever expected
    size_t head = 0;  // the first job the merge may still take
    size_t next = 0;  // the first job no worker has started
    int64_t held = 0;
    bool text_mode = false;
    int threads = 1;  // a worker's encoder may take a second thread for a long file
    char method_id[5] = {'-', 'l', 'h', '1', '-'};
    int effort = 0;
};

// Made by freeze_ahead_start, destroyed by freeze_ahead_stop. Process-wide: a fatal error
// calls that step, which has no context, to stop the workers.
Pool* pool = nullptr;

Job& job_at(size_t index) {
    return pool->jobs[index - pool->base];
}

size_t job_end() {
    return pool->base + pool->jobs.size();
}

int64_t reservation_for(int64_t size) {
    return 2 * size + 4096;
}

// Drops the taken and dropped jobs at the front that no worker still holds.
void trim_front() {
    while (!pool->jobs.empty() && pool->base < pool->head && pool->jobs.front().state != RUNNING) {
        pool->jobs.pop_front();
        ++pool->base;
    }
}

int append_memory(void* context, const uint8_t* data, size_t count) {
    std::vector<uint8_t>* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), data, data + count);
    return 0;
}

// Reads the whole file through its own handle, 16 KiB at a time and never more than the
// size it was seen with; *read_error gets the error code of a failed read.
void read_whole(int handle, size_t size, std::vector<uint8_t>* raw, int* read_error) {
    raw->resize(size);
    size_t got = 0;
    while (got < size) {
        ReadCount step = read_handle(handle, raw->data() + got, size - got < 16384 ? size - got : 16384);
        if (step.count < 0) *read_error = step.cause != 0 ? step.cause : EIO;
        if (step.count <= 0) break;
        got += (size_t)step.count;
    }
    raw->resize(got);
}

// The stored form of text read in text mode, a CR before every LF, and its CRC.
void add_carriage_returns(std::vector<uint8_t>* raw, uint16_t* crc) {
    std::vector<uint8_t> stored;
    stored.reserve(raw->size() + raw->size() / 8 + 16);
    MemoryReader source{raw, 0};
    pemrix::StoredCopyOwner copy(pemrix::stored_copy_new());
    if (!copy) std::abort();
    pemrix::CopyRequest request{memory_byte_source(&source), pemrix::ByteSink{&stored, append_memory},
                                (int64_t)raw->size(), pemrix::LINE_ENDS_CR_ADDED, true};
    *crc = pemrix::stored_copy(copy.get(), request).crc;
    *raw = std::move(stored);
}

// Reads the whole file, then compresses it from memory; false when there was no memory
// for the encoder. The file is opened once here: the merge opens it only when this open
// failed, to say why.
bool freeze_file(MemberEncoders* coders, const std::string& path, const FileStatus& seen, bool text_mode,
                 const char* method_id, int effort, int threads, std::unique_ptr<FrozenFile>* made) {
    auto& frozen = *made;
    frozen = std::make_unique<FrozenFile>();
    frozen->open_error = 0;
    frozen->read_error = 0;
    frozen->changed = false;
    frozen->result = pemrix::CodecResult{pemrix::CODEC_OK, 0, 0, 0};
    frozen->stored_crc = 0;
    frozen->progress = 0;
    int handle = -1;
    SourceOpened opened = open_source_handle(path.c_str(), seen, &handle, &frozen->opened);
    if (opened.state != SOURCE_OPENED) {
        frozen->open_error = opened.state == SOURCE_FAILED && opened.cause != 0 ? opened.cause : EIO;
        return true;
    }
    read_whole(handle, (size_t)seen.size, &frozen->raw, &frozen->read_error);
    if (frozen->read_error == 0) frozen->changed = !source_handle_unchanged(handle, seen, (int64_t)frozen->raw.size());
    // Only read: a failed close loses nothing.
    (void)close_handle(handle);
    if (frozen->read_error != 0 || frozen->changed || frozen->raw.empty()) return true;
    MemoryReader source{&frozen->raw, 0};
    frozen->packed.reserve(frozen->raw.size() / 2 + 64);
    pemrix::EncodeRequest request{memory_byte_source(&source), pemrix::ByteSink{&frozen->packed, append_memory},
                                  text_mode, progress_keeper(&frozen->progress), threads, engine_thread_launcher()};
    if (!encode_in_method(coders, method_id, effort, request, &frozen->result)) return false;
    if (frozen->result.produced >= frozen->result.consumed) {
        frozen->packed = std::vector<uint8_t>();
        // The encoder's CRC is that of the data as archived, which is what a stored copy folds.
        frozen->stored_crc = frozen->result.crc;
        if (text_mode) add_carriage_returns(&frozen->raw, &frozen->stored_crc);
    } else {
        frozen->raw = std::vector<uint8_t>();
    }
    return true;
}

void work() {
    MemberEncoders coders;  // made for the first job
    std::unique_lock<std::mutex> held(pool->group.lock);
    for (;;) {
        while (pool->next < job_end() && job_at(pool->next).state == DROPPED) ++pool->next;
        bool startable = pool->next < job_end() &&
                         (pool->next == pool->head ||
                          pool->held + reservation_for(job_at(pool->next).size) <= BUDGET);
        if (pool->group.stopping) return;
        if (!startable) {
            bool for_room = pool->next < job_end();
            pool->waiting_for_room += for_room;
            pool->group.work_ready.wait(held);
            pool->waiting_for_room -= for_room;
            continue;
        }
        size_t index = pool->next++;
        Job& job = job_at(index);
        job.state = RUNNING;
        job.reserved = reservation_for(job.size);
        pool->held += job.reserved;
        std::string path = job.path;
        FileStatus seen = job.seen;
        bool text_mode = pool->text_mode;
        int threads = pool->threads;
        held.unlock();
        std::unique_ptr<FrozenFile> frozen;
        // No memory for the encoder ends the process, as a failed allocation of its bytes does.
        if (!freeze_file(&coders, path, seen, text_mode, pool->method_id, pool->effort, threads, &frozen)) std::abort();
        held.lock();
        Job& done = job_at(index);
        if (index < pool->head) {
            // Passed by while it was being compressed.
            pool->held -= done.reserved;
            done.state = DROPPED;
            trim_front();
        } else {
            int64_t kept = (int64_t)(frozen->raw.size() + frozen->packed.size());
            pool->held += kept - done.reserved;
            done.reserved = kept;
            done.frozen = std::move(frozen);
            done.state = DONE;
            if (index == pool->awaited) pool->job_done.notify_one();
        }
    }
}

}  // namespace

int coding_threads() {
    const char* value = environment_value("PEMRIX_THREADS");
    if (value != nullptr && *value != '\0') {
        char* end = nullptr;
        long threads = std::strtol(value, &end, 10);
        if (*end == '\0' && threads >= 1 && threads <= 256) return (int)threads;
    }
    return usable_processors();
}

int64_t largest_file_ahead(const char* method_id) {
    // A longer file of the chunked methods is coded in turn on every thread.
    if (pemrix::static_huffman_params(method_id) != nullptr) return 4 * (int64_t)pemrix::SH_CHUNK_BYTES;
    return BUDGET / 8;
}

void freeze_ahead_start(int threads, bool text_mode, const char* method_id, int effort) {
    if (threads < 2) return;
    pool = new Pool;
    pool->text_mode = text_mode;
    std::memcpy(pool->method_id, method_id, 5);
    pool->effort = effort;
    // The workers fill every thread; only "-lh1-" gives a worker a second one, for the
    // stage its model runs in.
    pool->threads = pemrix::static_huffman_params(method_id) != nullptr ? 1 : threads;
    // The workers start with the interrupting signals blocked, so those always reach the
    // main thread, whose handler ends the run.
    start_workers(&pool->group, threads, work);
    // A fatal error stops and joins them before the process ends.
    add_fatal_cleanup(freeze_ahead_stop);
}

void freeze_ahead_expect(const char* path, const FileStatus& seen) {
    if (pool == nullptr) return;
    std::lock_guard<std::mutex> held(pool->group.lock);
    Job job;
    job.path = path;
    job.seen = seen;
    job.size = seen.size;
    pool->jobs.push_back(std::move(job));
    pool->group.work_ready.notify_one();
}

std::unique_ptr<FrozenFile> freeze_ahead_take(const char* path) {
    if (pool == nullptr) return nullptr;
    std::unique_lock<std::mutex> held(pool->group.lock);
    size_t found = pool->head;
    while (found < job_end() && job_at(found).path != path) ++found;
    if (found == job_end()) return nullptr;
    for (size_t i = pool->head; i < found; ++i) {
        Job& passed = job_at(i);
        if (passed.state == RUNNING) continue;  // its worker drops it
        pool->held -= passed.reserved;
        passed.reserved = 0;
        passed.frozen.reset();
        passed.state = DROPPED;
    }
    pool->head = found;
    if (job_at(found).state != DONE) {
        // The job the merge waits for may start whatever the budget holds.
        if (job_at(found).state == WAITING) pool->group.work_ready.notify_one();
        pool->awaited = found;
        pool->job_done.wait(held, [&] { return job_at(found).state == DONE; });
        pool->awaited = SIZE_MAX;
    }
    Job& job = job_at(found);
    std::unique_ptr<FrozenFile> frozen = std::move(job.frozen);
    pool->held -= job.reserved;
    job.reserved = 0;
    job.state = DROPPED;
    pool->head = found + 1;
    trim_front();
    if (pool->waiting_for_room > 0) pool->group.work_ready.notify_all();
    return frozen;
}

std::unique_ptr<FrozenFile> freeze_in_turn(const char* path, const FileStatus& seen, bool text_mode,
                                           const char* method_id, int effort) {
    std::unique_ptr<FrozenFile> frozen;
    if (!freeze_file(encoders_of_thread(), path, seen, text_mode, method_id, effort, coding_threads(), &frozen)) std::abort();
    return frozen;
}

int64_t freeze_ahead_held() {
    if (pool == nullptr) return 0;
    std::lock_guard<std::mutex> held(pool->group.lock);
    return pool->held;
}

void freeze_ahead_stop() {
    if (pool == nullptr) return;
    remove_fatal_cleanup(freeze_ahead_stop);
    stop_workers(&pool->group);
    delete pool;
    pool = nullptr;
}
