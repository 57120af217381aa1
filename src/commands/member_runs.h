// The test's and the extraction's hand-off of members to the workers: consecutive members
// are read into runs (one block of data, a table of where each member lies, their headers
// kept in a few bytes each) and decoded in runs (see coding/melt_ahead.h); the members are
// extracted or tested in archive order through extract_member, exactly as in turn.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "coding/melt_ahead.h"

struct EntryHeader;
struct Extraction;

struct MemberRuns {
    Extraction* extraction = nullptr;  // whose members they are
    bool enabled = false;  // t, x and e (printing and n take one member at a time)
    int threads = 1;       // 1: every run is decoded on the walk's thread
    std::unique_ptr<MeltRun> building;  // members read and not handed on yet
    std::vector<std::unique_ptr<MeltRun>> spare;  // runs reported, kept with their memory
    int64_t building_weight = 0;
    int64_t run_target = 0;      // the weight at which a run is handed on
    int64_t handed_weight = 0;   // of every run handed on so far
    size_t in_flight = 0;        // runs handed on and not taken back
    bool finishing = false;      // members are being extracted or tested
    MeltDecoders decoders;       // for the runs decoded on the walk's thread
};

void start_member_runs(MemberRuns* runs, Extraction* extraction, bool enabled, int threads);
// Takes the member whose header was just read into a run: its data read (the stream then
// stands at the next header), or passed over when extract_member will not read it. False
// for a member decoded in turn (too large, or of a kind decoded only in turn), after every
// member before it is done or not.
bool take_into_run(MemberRuns* runs, FILE* archive, const char* archive_name, const EntryHeader* header,
                   bool sequential);
// Extracts or tests every member taken, in order (the last run is decoded on this thread
// while the workers finish theirs).
void finish_member_runs(MemberRuns* runs);
// The message prelude: whatever the walk is about to report (a damaged header, the
// archive's cut end, a failed read) comes after every member before it, as in turn.
void finish_runs_before_message(void* runs);
void stop_member_runs(MemberRuns* runs);
// Moves past count bytes of member data that are not decoded. An archive that cannot seek
// is read and the bytes dropped. A failed read ends the run naming the archive.
void pass_member_data(FILE* archive, const char* archive_name, int64_t count, bool sequential);
