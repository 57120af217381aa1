// Fault injection around a running pemrix: start it, watch the files it touches with
// inotify, stop it at a chosen moment, change the world under it, interrupt it; then
// judge the archive it leaves behind.
#pragma once
#include <sys/types.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "archive_reader.h"
#include "test_data.h"
#include "test_support.h"

namespace fault {

using testing_support::Bytes;
using testing_support::finish;
using testing_support::member_names;
using testing_support::noise;
using testing_support::read_archive;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::Running;
using testing_support::start_pemrix;
using testing_support::words;

// An archive of stored members with their CRCs, as the program writes them (names in order).
Bytes stored_archive(const std::vector<std::pair<std::string, Bytes>>& members);

// An inotify watch on a few paths (directories report the names of their entries).
struct Watch {
    int fd = -1;
    Watch();
    ~Watch();
    void add(const std::string& path, unsigned mask);
};

// Collects the program's output while it waits for an event that accept takes (the name
// of a directory entry, or "" for a watched file itself, and the event mask); false when
// none came within timeout_ms or the program ended first.
bool wait_for(Running& run, Watch& watch, const std::function<bool(const std::string&, unsigned)>& accept,
              int timeout_ms = 20000);

// The program's open files (targets of /proc/PID/fd), while it runs or is stopped.
std::vector<std::string> open_files(pid_t pid);
bool has_open(pid_t pid, const std::string& path_suffix);
// True when the process has ended (a zombie that nobody has waited for yet).
bool has_ended(pid_t pid);

// Collects the program's output until condition holds (checked every few milliseconds);
// false when the program ended first or timeout_ms passed.
bool wait_until(Running& run, const std::function<bool()>& condition, int timeout_ms = 20000);
// The sizes of the files the program has open that have no name (made without one, or
// removed) or a temporary archive's name.
std::vector<long long> open_temp_sizes(pid_t pid);

// A run of the program under ptrace that gets a signal (SIGKILL unless said otherwise) on
// the way into one of its system calls, counted from its first attempt to open the archive
// (before it nothing is written). Without a point the run goes to its end and the calls
// are counted. Standard input is /dev/null; the program's output must fit the pipes (q).
struct TracePoint {
    long at_call = 0;            // the at_call-th call (1 for the archive's open itself)
    std::string rename_to;       // the first rename whose new name ends in this
    long call_number = -1;       // the occurrence-th call of this number (from the start)
    int occurrence = 1;
    int signal = 9;              // SIGKILL
    std::string archive = "arc.lzh";  // the name the counted calls start with
};
struct TracedRun {
    RunResult result{-1, "", ""};
    long calls = 0;             // system calls but futex waits from the archive's open on (to the end, or the signal)
    std::vector<long> naming;   // those among them that give, replace or remove a name, or sync
    bool signalled = false;
    bool traced = false;        // ptrace could be used
};
TracedRun run_traced(const std::vector<std::string>& args, const RunOptions& options, const TracePoint& point);

// A run of the program under strace, following every thread: trace_options choose the
// calls traced and those made to fail ("-e trace=fsync -y -e inject=fsync:error=EIO:when=2").
// The environment is TZ=UTC and TMP=tmp; standard input is /dev/null, or a pipe that the
// file piped_input is poured into. exit_code is -1 when the program did not exit by itself.
struct StraceRun {
    int exit_code = -1;
    std::string out;
    std::string err;
    std::string trace;  // what strace wrote, one call a line
};
bool strace_works();
StraceRun run_under_strace(const std::string& directory, const std::string& tmp, const std::string& scratch,
                           const std::vector<std::string>& args, const std::string& trace_options,
                           const std::string& piped_input = "");
// The lines of a trace that record a call of name.
std::vector<std::string> traced_calls(const std::string& trace, const std::string& name);

using testing_support::refuse_unnamed_files;

// Names in dir that look like the temporary archive ("lh" and six characters).
std::vector<std::string> temp_files_in(const std::string& dir);

// "pemrix t" on the archive: exit code 0, no CRC failure and no warning. Empty when it
// passes, else what went wrong.
std::string test_faults(const std::string& dir, const std::string& archive);

// Extracts the archive (a copy of it, in a fresh directory below scratch) and returns the
// data of one member, or an empty optional-like flag through found.
Bytes extracted_member(const std::string& scratch, const std::string& archive_path, const std::string& member,
                       bool* found);

}  // namespace fault

namespace fault {

// The state of a directory before a rewrite: the archive, its backup and the places
// where a temporary archive could be left.
struct Before {
    std::string dir;
    std::string archive;               // file name inside dir
    bool had_archive = false;
    Bytes archive_bytes;
    bool had_backup = false;
    Bytes backup_bytes;
    std::vector<std::string> temp_dirs;  // dir itself, and TMP when it is set
};

Before remember(const std::string& dir, const std::string& archive, const std::vector<std::string>& temp_dirs = {});

enum class Outcome { OLD, NEW, BROKEN };
void PrintTo(Outcome outcome, std::ostream* os);

// Judges what a rewrite left: the archive byte for byte the old one with the backup
// untouched, or a complete new one (sound, passing "pemrix t", holding new_names) with
// the old one as its backup; and no temporary archive anywhere. Faults go to faults.
Outcome judge(const Before& before, const std::vector<std::string>& new_names, std::string* faults);

}  // namespace fault
