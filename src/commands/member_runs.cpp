#include "commands/member_runs.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/messages.h"
#include "base/settings.h"
#include "commands/ahead_file.h"
#include "commands/archive_open.h"
#include "commands/extract.h"
#include "format/header.h"

namespace {

// A run grows from SMALLEST_RUN with what has been handed on (a share for every worker),
// so that the first members reach every worker soon, up to LARGEST_RUN, which keeps the
// memory of the runs that wait and the wait for the last one small.
constexpr int64_t SMALLEST_RUN = 8 << 10;
constexpr int64_t LARGEST_RUN = 128 << 10;
// Data passed over up to this much is read from the stream's buffer (which mostly holds it
// already) instead of sought past: a seek costs a system call.
constexpr int64_t PASSED_BY_READING = 16 << 10;

void report_run(Extraction* extraction, const MeltRun& run) {
    EntryHeader header;
    for (const MeltMember& member : run.members) {
        restore_header(run.kept.data() + member.kept_at, &header);
        extract_member(extraction, nullptr, &header, member.method == MELT_NOTHING ? nullptr : &member);
        if (member.deliver_context != nullptr) finish_member_file(member.deliver_context);
    }
}

// Runs kept for reuse at most: a new run in a used one's memory costs no page faults.
constexpr size_t MOST_SPARE_RUNS = 16;

void keep_spare(MemberRuns* runs, std::unique_ptr<MeltRun> run) {
    if (runs->spare.size() >= MOST_SPARE_RUNS) return;
    run->packed.clear();
    run->members.clear();
    run->kept.clear();
    run->output.clear();
    runs->spare.push_back(std::move(run));
}

// Extracts or tests the members of the runs at the front whose decoding has ended; with
// wait, at least those of the oldest run handed on.
void take_and_report(MemberRuns* runs, bool wait) {
    std::vector<std::unique_ptr<MeltRun>> done;
    melt_ahead_take(&done, wait);
    runs->in_flight -= done.size();
    bool was_finishing = runs->finishing;
    runs->finishing = true;
    for (std::unique_ptr<MeltRun>& run : done) {
        report_run(runs->extraction, *run);
        keep_spare(runs, std::move(run));
    }
    runs->finishing = was_finishing;
}

// The run being gathered goes to the workers (with one thread: it is decoded and its
// members reported here).
void hand_on(MemberRuns* runs) {
    std::unique_ptr<MeltRun> run = std::move(runs->building);
    int64_t weight = runs->building_weight;
    runs->building_weight = 0;
    if (runs->threads < 2) {
        melt_run_here(run.get(), &runs->decoders);
        bool was_finishing = runs->finishing;
        runs->finishing = true;
        report_run(runs->extraction, *run);
        runs->finishing = was_finishing;
        keep_spare(runs, std::move(run));
        return;
    }
    if (!melt_ahead_running()) melt_ahead_start(runs->threads);
    while (runs->in_flight > 0 && !melt_ahead_has_room(weight)) take_and_report(runs, true);
    melt_ahead_submit(std::move(run));
    runs->in_flight += 1;
    runs->handed_weight += weight;
    runs->run_target = std::clamp(runs->handed_weight / runs->threads, SMALLEST_RUN, LARGEST_RUN);
    take_and_report(runs, false);
}

// Whether the archive ends (or has its end marker) behind count bytes of data; the stream
// is put back where it stood. What the look finds wrong is left for the walk to meet.
bool ends_behind(FILE* archive, int64_t count) {
    long here = std::ftell(archive);
    if (here < 0) return false;
    bool last = false;
    if (std::fseek(archive, (long)count, SEEK_CUR) == 0) {
        int next = std::getc(archive);
        last = next == EOF || next == 0;
    }
    std::clearerr(archive);
    if (std::fseek(archive, here, SEEK_SET) != 0) read_failure(errno);
    return last;
}

}  // namespace

void start_member_runs(MemberRuns* runs, Extraction* extraction, bool enabled, int threads) {
    runs->extraction = extraction;
    runs->enabled = enabled;
    runs->threads = threads;
    runs->run_target = threads < 2 ? LARGEST_RUN : SMALLEST_RUN;
}

bool take_into_run(MemberRuns* runs, FILE* archive, const char* archive_name, const EntryHeader* header,
                   bool sequential) {
    if (!runs->enabled) return false;
    MeltMember member{};
    if (!run_method_of(header, &member.method, &member.params)) return false;
    bool keep_output = !settings.test_only;
    bool has_data = member.method != MELT_NOTHING;
    member.packed_size = has_data ? header->packed_size : 0;
    member.original_size = has_data ? header->original_size : 0;
    // With one thread a large member is decoded in turn, straight from the archive; so is a
    // large stored one on any number (its copy costs less than its trip through memory).
    bool stored = member.method == MELT_STORED || member.method == MELT_STORED_UNCHECKED;
    int64_t largest = runs->threads < 2 || stored ? LARGEST_RUN : largest_member_ahead();
    // A damaged header may claim any size up to the top of the range: such a member is
    // decoded in turn, and the sum below cannot wrap round.
    if (member.packed_size < 0 || member.packed_size > largest) return false;
    if (keep_output && (member.original_size < 0 || member.original_size > largest)) return false;
    int64_t weight = member.packed_size + melt_member_weight(member.original_size, keep_output);
    if (weight > largest) return false;
    // A large member with nothing before it in a run or on a worker may be the archive's
    // only one: then it is decoded in turn straight from the archive, as with one thread,
    // instead of going through memory (a look behind its data costs two seeks).
    if (runs->threads >= 2 && weight > LARGEST_RUN && !runs->building && runs->in_flight == 0 && !sequential &&
        ends_behind(archive, member.packed_size)) {
        return false;
    }
    if (runs->building && runs->building_weight + weight > runs->run_target) hand_on(runs);
    if (!runs->building) {
        if (runs->spare.empty()) {
            runs->building = std::make_unique<MeltRun>();
        } else {
            runs->building = std::move(runs->spare.back());
            runs->spare.pop_back();
        }
        runs->building->text_mode = settings.text_mode != 0;
        runs->building->keep_output = keep_output;
        if (keep_output) runs->building->deliver = deliver_member_file;
        // Room for what the run will hold, so that it grows without copies.
        runs->building->packed.reserve((size_t)runs->run_target);
    }
    MeltRun& run = *runs->building;
    member.packed_at = run.packed.size();
    if (has_data) {
        size_t size = (size_t)member.packed_size;
        run.packed.resize(member.packed_at + size);
        size_t got = std::fread(run.packed.data() + member.packed_at, 1, size, archive);
        run.packed.resize(member.packed_at + got);
        // The failed read ends the run where the decoding in turn would have.
        if (got < size && std::ferror(archive)) read_failure(errno);
        // An archive that ends inside the data leaves the decoder short of it, as in turn,
        // and the walk past the member's end, where the next header read finds it cut. (A
        // pipe already stands at its end, and cannot seek.)
        if (got < size && !sequential && std::fseek(archive, (long)(size - got), SEEK_CUR) != 0) read_failure(errno);
        member.packed_got = got;
    }
    // With workers, the member's file may be made where it is decoded; the members before
    // it are finished first when as many files as may be wait to be made.
    if (keep_output && runs->threads >= 2) {
        while (runs->in_flight > 0 && member_files_full(runs->extraction)) take_and_report(runs, true);
        member.deliver_context = plan_member_file(runs->extraction, header, member.method);
    }
    size_t kept_at = run.kept.size();
    keep_header(*header, &run.kept);
    member.kept_at = kept_at;
    run.members.push_back(member);
    runs->building_weight += (int64_t)member.packed_got + (int64_t)(run.kept.size() - kept_at) +
                             melt_member_weight(member.original_size, keep_output);
    // Data that is not decoded is passed over once the member is in the run: a failed read
    // reports it after the member, as the next header read would.
    if (!has_data) pass_member_data(archive, archive_name, header->packed_size, sequential);
    return true;
}

void finish_member_runs(MemberRuns* runs) {
    bool was_finishing = runs->finishing;
    runs->finishing = true;
    std::unique_ptr<MeltRun> last = std::move(runs->building);
    runs->building_weight = 0;
    if (last) melt_run_here(last.get(), &runs->decoders);
    while (runs->in_flight > 0) take_and_report(runs, true);
    if (last) report_run(runs->extraction, *last);
    runs->finishing = was_finishing;
}

void finish_runs_before_message(void* context) {
    MemberRuns* runs = static_cast<MemberRuns*>(context);
    if (!runs->finishing) finish_member_runs(runs);
}

void stop_member_runs(MemberRuns*) {
    melt_ahead_stop();
}

void pass_member_data(FILE* archive, const char* archive_name, int64_t count, bool sequential) {
    if (sequential) {
        skip_member_data(archive, archive_name, count);
        return;
    }
    if (count == 0) return;
    if (count > 0 && count <= PASSED_BY_READING) {
        uint8_t scratch[PASSED_BY_READING];
        size_t got = std::fread(scratch, 1, (size_t)count, archive);
        if (got == (size_t)count) return;
        if (std::ferror(archive)) archive_read_failure(archive_name, errno);
        count -= (int64_t)got;
    }
    if (std::fseek(archive, (long)count, SEEK_CUR) != 0) read_failure(errno);
}
