/*
 * Drives a running pemrix from outside and then judges the files it leaves. The inotify and /proc
 * helpers look at a live process and keep emptying its output pipes while they wait, so it does
 * not block on a full pipe. run_traced steps through system calls with ptrace on x86-64, while
 * run_under_strace builds a shell command and reads its files back. A test calls remember after
 * its files are set up and before the program starts, and judge after the program has ended. The
 * static before_tracer and the extraction counter are shared without a lock, so runs must not
 * overlap on several threads.
 */
#include "fault_harness.h"

#include "archive_builder.h"

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <fcntl.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <fstream>

namespace fault {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_pemrix;

Bytes stored_archive(const std::vector<std::pair<std::string, Bytes>>& members) {
    std::vector<testing_support::MemberPlan> planned;
    for (const auto& [name, data] : members) {
        testing_support::MemberPlan m;
        m.name = name;
        m.data = data;
        m.crc = testing_support::crc16(data);
        planned.push_back(m);
    }
    return testing_support::archive_bytes(planned);
}

Watch::Watch() {
    // Non-blocking, so that the read loop in wait_for ends once the queue is empty; close-on-exec,
    // so that the program under test does not inherit the descriptor.
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
}

Watch::~Watch() {
    if (fd >= 0) ::close(fd);
}

void Watch::add(const std::string& path, unsigned mask) {
    ::inotify_add_watch(fd, path.c_str(), mask);
}

// The watches must be in place before the program starts, or early events are lost. The rest of a
// batch is dropped once accept takes an event, so a second wait does not see those events again.
bool wait_for(Running& run, Watch& watch, const std::function<bool(const std::string&, unsigned)>& accept,
              int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (run.out_fd < 0 && run.err_fd < 0) return false;  // the program has ended
        short flags = testing_support::pump_output(run, 50, watch.fd);
        // Output alone, or 50 ms of silence, also ends the pump; only a readable inotify
        // descriptor is worth a read.
        if (!(flags & POLLIN)) continue;
        alignas(struct inotify_event) char buffer[8192];
        ssize_t n;
        while ((n = ::read(watch.fd, buffer, sizeof buffer)) > 0) {
            for (char* at = buffer; at < buffer + n;) {
                auto* event = reinterpret_cast<struct inotify_event*>(at);
                // The kernel pads the name with NULs and counts them in len, so the string is
                // built up to the first NUL rather than from len.
                std::string name = event->len > 0 ? std::string(event->name) : std::string();
                if (accept(name, event->mask)) return true;
                // Records vary in length: the fixed header, then len bytes of padded name.
                at += sizeof(struct inotify_event) + event->len;
            }
        }
    }
    return false;
}

// Errors are swallowed because the process may close files or end during the listing: a missing
// process gives an empty list, and a descriptor closed in between gives an empty string.
std::vector<std::string> open_files(pid_t pid) {
    std::vector<std::string> files;
    std::error_code ignored;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = fs::directory_iterator(dir, ignored); it != fs::directory_iterator(); it.increment(ignored)) {
        files.push_back(fs::read_symlink(it->path(), ignored).string());
    }
    return files;
}

bool has_open(pid_t pid, const std::string& path_suffix) {
    for (const auto& f : open_files(pid)) {
        // The length test comes first because the subtraction is unsigned and would wrap for a
        // target shorter than the suffix.
        if (f.size() >= path_suffix.size() && f.compare(f.size() - path_suffix.size(), path_suffix.size(), path_suffix) == 0)
            return true;
    }
    return false;
}

bool has_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name stands in parentheses and may itself hold spaces or a ')', so the last one
    // is sought. In "812 (pemrix) Z 1" it is at 11 and the state letter at 13.
    size_t close = line.rfind(')');
    // A stat file that cannot be read leaves the line empty, which counts as ended too: the
    // process has been reaped.
    return close == std::string::npos || (close + 2 < line.size() && line[close + 2] == 'Z');
}

bool wait_until(Running& run, const std::function<bool()>& condition, int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        // Tested before the condition, so a condition that would first hold after both pipes have
        // closed is reported as false.
        if (run.out_fd < 0 && run.err_fd < 0) return false;
        if (condition()) return true;
        // The 2 ms wait sets the pace of the checks and drains the pipes at the same time.
        testing_support::pump_output(run, 2);
    }
    return false;
}

static bool is_temp_name(const std::string& name) {
    return name.size() == 8 && name.compare(0, 2, "lh") == 0;
}

std::vector<long long> open_temp_sizes(pid_t pid) {
    std::vector<long long> sizes;
    std::error_code ignored;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (auto it = fs::directory_iterator(dir, ignored); it != fs::directory_iterator(); it.increment(ignored)) {
        std::string target = fs::read_symlink(it->path(), ignored).string();
        // Linux adds " (deleted)", ten characters, to the link target of an open file that has no
        // name left.
        bool unnamed = target.size() > 10 && target.compare(target.size() - 10, 10, " (deleted)") == 0;
        if (!unnamed && !is_temp_name(fs::path(target).filename().string())) continue;
        struct stat st;
        // stat follows the /proc link to the open file itself, so it works without a name; pipes
        // and devices are left out.
        if (::stat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) sizes.push_back((long long)st.st_size);
    }
    return sizes;
}

#if defined(__x86_64__)
// Reads up to 4095 bytes, leaving room for the final NUL, and cuts at the first NUL. A failed read
// gives "", which callers take as no match.
static std::string tracee_string(pid_t pid, uint64_t address) {
    char buffer[4096];
    struct iovec local = {buffer, sizeof buffer - 1};
    struct iovec remote = {reinterpret_cast<void*>(address), sizeof buffer - 1};
    ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) return "";
    buffer[got] = '\0';
    return std::string(buffer);
}

// The new name of a rename or link call, "" for other calls.
static std::string new_name_of(pid_t pid, const struct __ptrace_syscall_info& info) {
    // rename and link take (old, new); the "at" forms put a directory descriptor before each path,
    // which moves the new name from argument 1 to 3.
    switch (info.entry.nr) {
    case SYS_rename: case SYS_link: return tracee_string(pid, info.entry.args[1]);
    case SYS_renameat: case SYS_renameat2: case SYS_linkat: return tracee_string(pid, info.entry.args[3]);
    default: return "";
    }
}

static bool is_naming_call(uint64_t nr) {
    switch (nr) {
    case SYS_rename: case SYS_renameat: case SYS_renameat2: case SYS_link: case SYS_linkat:
    case SYS_unlink: case SYS_unlinkat: case SYS_fsync: case SYS_fdatasync:
        return true;
    default:
        return false;
    }
}
#endif

// What the caller's options wanted done before the program starts, done before the stop.
static void (*before_tracer)() = nullptr;

// Runs in the child before the exec. The stop holds it until run_traced has set its options; if
// tracing is refused, the exit is seen there as "not stopped" and the run counts as untraced.
static void stop_for_tracer() {
    if (before_tracer != nullptr) before_tracer();
    if (::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) ::_exit(125);
    ::raise(SIGSTOP);
}

TracedRun run_traced(const std::vector<std::string>& args, const RunOptions& options, const TracePoint& point) {
    TracedRun traced;
#if defined(__x86_64__)
    RunOptions how = options;
    // The leak checker of a sanitizer build cannot work under a tracer.
    how.env.push_back("ASAN_OPTIONS=detect_leaks=0");
    // The hook is a plain function that cannot carry data, so the caller's own hook travels in the
    // static. It has to be set before the start for the child to see it.
    before_tracer = options.before_exec;
    how.before_exec = stop_for_tracer;
    Running run = start_pemrix(args, how);
    if (run.pid < 0) return traced;
    pid_t child = run.pid;
    int status = 0;
    ::waitpid(child, &status, 0);
    // TRACESYSGOOD marks system call stops with bit 0x80, TRACEEXEC makes the exec an event
    // instead of a plain SIGTRAP, and EXITKILL ends the program if the test process dies.
    traced.traced = WIFSTOPPED(status) &&
                    ::ptrace(PTRACE_SETOPTIONS, child, nullptr,
                             (void*)(long)(PTRACE_O_TRACESYSGOOD | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL)) == 0;
    if (!traced.traced) {
        ::kill(child, SIGKILL);
        finish(run);
        return traced;
    }
    bool counting = false;
    int pass_signal = 0;
    long occurrences = 0;
    // Each round lets the program run to its next stop, handing over a signal held back in the
    // round before; the signal is cleared afterwards so that it arrives once.
    for (;;) {
        if (::ptrace(PTRACE_SYSCALL, child, nullptr, (void*)(long)pass_signal) != 0) break;
        pass_signal = 0;
        if (::waitpid(child, &status, 0) < 0) break;
        testing_support::pump_output(run, 0);
        if (WIFEXITED(status) || WIFSIGNALED(status)) break;
        if (!WIFSTOPPED(status)) continue;
        int stop = WSTOPSIG(status);
        if (stop != (SIGTRAP | 0x80)) {
            // An event (the exec) or a signal for the program, which it gets as usual.
            if (stop != SIGTRAP && (status >> 16) == 0) pass_signal = stop;
            continue;
        }
        struct __ptrace_syscall_info info;
        if (::ptrace(PTRACE_GET_SYSCALL_INFO, child, (void*)sizeof info, &info) <= 0) continue;
        // A call stops on entry and again on exit; taking entries alone counts it once and places
        // the signal before the call's work.
        if (info.op != PTRACE_SYSCALL_INFO_ENTRY) continue;
        // Once set, counting stays set. It is set before the counter below goes up, so the open of
        // the archive is itself call 1.
        if (!counting && (info.entry.nr == SYS_openat || info.entry.nr == SYS_open)) {
            std::string opened = tracee_string(child, info.entry.args[info.entry.nr == SYS_openat ? 1 : 0]);
            counting = opened.size() >= point.archive.size() &&
                       opened.compare(opened.size() - point.archive.size(), point.archive.size(), point.archive) == 0;
        }
        // Counted from the program's start, unlike calls. With SYS_pread64 and occurrence 20, the
        // twentieth pread64 gets the signal, whether or not the archive has been opened.
        if ((long)info.entry.nr == point.call_number) ++occurrences;
        if (!counting && (long)info.entry.nr == point.call_number && occurrences == point.occurrence) {
            ::kill(child, point.signal);
            traced.signalled = true;
        }
        if (!counting) continue;
        // The waits of threads on one another come and go with timing: they are not counted,
        // so that a call number names the same step in every run.
        if (info.entry.nr == SYS_futex) continue;
        ++traced.calls;
        // Stores the call's number, which a later run with the same arguments can use as its
        // at_call.
        if (is_naming_call(info.entry.nr)) traced.naming.push_back(traced.calls);
        bool is_rename = info.entry.nr == SYS_rename || info.entry.nr == SYS_renameat || info.entry.nr == SYS_renameat2;
        const std::string& ending = point.rename_to;
        std::string to = ending.empty() || !is_rename ? "" : new_name_of(child, info);
        bool at_rename = !to.empty() && to.size() >= ending.size() &&
                         to.compare(to.size() - ending.size(), ending.size(), ending) == 0;
        bool at_number = (long)info.entry.nr == point.call_number && occurrences == point.occurrence;
        // The signal is sent once, at whichever point comes first. The defaults match nothing:
        // calls is at least 1 here, so an at_call of 0 never fits, nor does call number -1.
        if (!traced.signalled && (traced.calls == point.at_call || at_rename || at_number)) {
            ::kill(child, point.signal);
            traced.signalled = true;
        }
    }
    // The loop above can also end on a failed ptrace, for instance after SIGKILL, with status
    // still describing a stop; the real end is collected here.
    while (!WIFEXITED(status) && !WIFSIGNALED(status)) {
        if (::waitpid(child, &status, 0) < 0) break;
    }
    // The process is reaped already: finish only collects the rest of its output.
    traced.result = finish(run);
    // The status was taken by the waits above, so the exit code is set from it: SIGKILL, signal 9,
    // becomes 137.
    traced.result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
#else
    (void)args, (void)options, (void)point;
#endif
    return traced;
}

bool strace_works() {
    // Tries a real trace of a trivial command, so this is false both when strace is not installed
    // and when tracing is forbidden.
    return std::system("strace -qq -o /dev/null true >/dev/null 2>&1") == 0;
}

static std::string text_of(const std::string& path) {
    Bytes bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Paths and arguments go to the shell in single quotes and so must not contain one; trace_options
// is unquoted on purpose of word splitting, so each option reaches strace separately.
StraceRun run_under_strace(const std::string& directory, const std::string& tmp, const std::string& scratch,
                           const std::vector<std::string>& args, const std::string& trace_options,
                           const std::string& piped_input) {
    std::string trace = scratch + "/trace";
    // LeakSanitizer cannot work under a tracer. The status of a pipeline is its last
    // command's: strace's, which is the program's.
    std::string command = "cd '" + directory + "' && " + (piped_input.empty() ? "" : "cat '" + piped_input + "' 2>/dev/null | ") +
                          "TMP='" + tmp + "' TZ=UTC ASAN_OPTIONS=detect_leaks=0 " + "strace -f -qq -o '" + trace +
                          "' " + trace_options + " " PEMRIX_BINARY;
    for (const std::string& arg : args) command += " '" + arg + "'";
    command += std::string(piped_input.empty() ? " </dev/null" : "") + " >'" + scratch + "/out' 2>'" + scratch + "/err'";
    int status = std::system(command.c_str());
    StraceRun run;
    run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = text_of(scratch + "/out");
    run.err = text_of(scratch + "/err");
    run.trace = text_of(trace);
    return run;
}

std::vector<std::string> traced_calls(const std::string& trace, const std::string& name) {
    std::vector<std::string> calls;
    size_t start = 0;
    while (start < trace.size()) {
        size_t end = trace.find('\n', start);
        if (end == std::string::npos) end = trace.size();
        std::string line = trace.substr(start, end - start);
        // "PID name(" with -f, or "name(" alone.
        size_t at = line.find(name + "(");
        // The character before the name must be a space, so "sync" does not match "fsync(". A call
        // that strace splits into "unfinished" and "resumed" lines is listed once, by its first
        // line, which lacks the result.
        if (at != std::string::npos && (at == 0 || line[at - 1] == ' ')) calls.push_back(line);
        start = end + 1;
    }
    return calls;
}

std::vector<std::string> temp_files_in(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (auto it = fs::directory_iterator(dir, ignored); it != fs::directory_iterator(); it.increment(ignored)) {
        std::string name = it->path().filename().string();
        if (name.size() == 8 && name.compare(0, 2, "lh") == 0) names.push_back(name);
    }
    // Directory order is unspecified; sorting keeps messages and comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string test_faults(const std::string& dir, const std::string& archive) {
    RunResult r = run_pemrix({"t", archive}, {dir});
    if (r.exit_code != 0) return "test ended with exit code " + std::to_string(r.exit_code) + ": " + r.err;
    // An exit code of 0 is not enough: the error output is searched for complaints as well.
    if (r.err.find("CRC failed") != std::string::npos) return "CRC failed: " + r.err;
    if (r.err.find("Warning") != std::string::npos) return "warnings: " + r.err;
    return "";
}

Bytes extracted_member(const std::string& scratch, const std::string& archive_path, const std::string& member,
                       bool* found) {
    // Gives each call its own directory, so a file from an earlier extraction cannot pass for this
    // one's.
    static int serial = 0;
    std::string dir = scratch + "/extract" + std::to_string(++serial);
    fs::create_directories(dir);
    fs::copy_file(archive_path, dir + "/copy.lzh");
    RunResult r = run_pemrix({"xq", "copy.lzh"}, {dir});
    std::string path = dir + "/" + member;
    // Member names separate directories with a backslash, the extracted files with a slash:
    // "c\f100" is looked up as "c/f100".
    std::replace(path.begin(), path.end(), '\\', '/');
    *found = r.exit_code == 0 && fs::is_regular_file(path);
    // An empty result is ambiguous on its own; found tells an empty member from a missing one.
    return *found ? read_file(path) : Bytes{};
}

}  // namespace fault

namespace fault {

// Replaces the last extension: "arc.lzh" gives "arc.bak", and so does "arc". It expects a bare
// file name, since a dot in a directory name would be taken for the extension.
static std::string backup_name_of(const std::string& archive) {
    size_t dot = archive.rfind('.');
    return (dot == std::string::npos ? archive : archive.substr(0, dot)) + ".bak";
}

void PrintTo(Outcome outcome, std::ostream* os) {
    *os << (outcome == Outcome::OLD ? "the old archive" : outcome == Outcome::NEW ? "a new archive" : "a broken archive");
}

Before remember(const std::string& dir, const std::string& archive, const std::vector<std::string>& temp_dirs) {
    Before before;
    before.dir = dir;
    before.archive = archive;
    before.had_archive = fs::exists(dir + "/" + archive);
    before.archive_bytes = read_file(dir + "/" + archive);
    std::string backup = dir + "/" + backup_name_of(archive);
    before.had_backup = fs::exists(backup);
    if (before.had_backup) before.backup_bytes = read_file(backup);
    before.temp_dirs = temp_dirs;
    // dir is added here, so callers pass just the other places; naming it twice would report each
    // leftover twice.
    before.temp_dirs.push_back(dir);
    return before;
}

// Outcome and faults are separate answers, and a test needs both: a leftover temporary archive or
// a wrong backup is a fault even when the outcome is OLD or NEW.
Outcome judge(const Before& before, const std::vector<std::string>& new_names, std::string* faults) {
    std::string found;
    for (const auto& d : before.temp_dirs) {
        for (const auto& t : temp_files_in(d)) found += "temporary archive " + d + "/" + t + " left behind; ";
    }
    std::string archive_path = before.dir + "/" + before.archive;
    std::string backup_path = before.dir + "/" + backup_name_of(before.archive);
    Outcome outcome = Outcome::BROKEN;
    if (!fs::exists(archive_path) && !before.had_archive) {
        outcome = Outcome::OLD;
        if (fs::exists(backup_path) != before.had_backup) found += "a backup appeared for an archive that did not exist; ";
    } else if (!fs::exists(archive_path)) {
        found += "the archive is gone";
        found += fs::exists(backup_path) && read_file(backup_path) == before.archive_bytes ? " (the old one is the backup); "
                                                                                         : "; ";
    } else {
        Bytes now = read_file(archive_path);
        // Equality of bytes decides, so a rewrite that reproduced the same archive would count as
        // OLD and must then have left the backup alone.
        if (now == before.archive_bytes) {
            outcome = Outcome::OLD;
            bool backup_now = fs::exists(backup_path);
            if (backup_now != before.had_backup || (backup_now && read_file(backup_path) != before.backup_bytes))
                found += "the archive is the old one but its backup changed; ";
        } else {
            // The first failing check gives the message: the tests' own reader, then the program's
            // "t", then the names, whose order counts. With empty new_names, a changed archive
            // that has members is therefore BROKEN.
            std::string damage = read_archive(now).fault;
            if (damage.empty()) damage = test_faults(before.dir, before.archive);
            if (damage.empty() && member_names(now) != new_names) damage = "the new archive holds other members";
            if (!damage.empty()) {
                found += "the archive is neither the old one nor a complete new one: " + damage + "; ";
            } else {
                outcome = Outcome::NEW;
                // The backup must equal the archive as remembered, not the earlier backup; without
                // an old archive there is nothing to compare.
                if (before.had_archive && (!fs::exists(backup_path) || read_file(backup_path) != before.archive_bytes))
                    found += "a new archive without the old one as its backup; ";
            }
        }
    }
    *faults = found;
    return outcome;
}

}  // namespace fault
