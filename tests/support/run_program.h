// Running the built program: the one way every test starts pemrix, waits for it and
// collects its output.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct RunResult {
    int exit_code;        // exit status, or 128 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::string directory;           // working directory (required)
    std::string stdin_data;          // fed to standard input, then closed
    bool stdin_closed = true;        // when stdin_data is empty: /dev/null
    std::vector<std::string> env;    // extra NAME=value entries (TZ=UTC and no TMP by default)
    int timeout_seconds = 120;       // the run is killed after this long
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored: writes fail)
    long open_files_limit = -1;      // RLIMIT_NOFILE
    int creation_mask = -1;          // umask of the program (-1: the test's own)
    // Standard output is a pseudo terminal in raw mode (bytes pass unchanged) instead of a pipe.
    bool stdout_terminal = false;
    bool stderr_terminal = false;    // the same for standard error (a terminal of its own)
    // Standard error goes into the pipe of standard output, so that out holds both in the
    // order they were written (err stays empty), as a terminal shows them.
    bool stderr_to_stdout = false;
    // Standard output goes to this file (/dev/full: every write fails) instead of a pipe.
    std::string stdout_path;
    // Polled while the program runs; when it first returns true the program gets SIGINT.
    std::function<bool()> interrupt_when;
    // Runs in the child just before the program is started (a tracer's handshake).
    void (*before_exec)() = nullptr;
};

// A started program: its process (leader of its own process group) and what it has
// written so far. The output descriptors are -1 once they have reached their end.
struct Running {
    pid_t pid = -1;
    int in_fd = -1;
    int out_fd = -1;
    int err_fd = -1;
    std::string out;
    std::string err;
};

// Starts the built pemrix with args (args[0] is the letters word; the program sees its
// name as "pemrix"), in an environment of TZ=UTC, a plain PATH, LANG=C and HOME, then
// options.env. Standard input is a pipe the caller may write to (run.in_fd) when
// options.stdin_data is set or stdin_closed is false, else /dev/null.
Running start_pemrix(const std::vector<std::string>& args, const RunOptions& options);

// Reads what is ready on the program's output, waiting at most wait_ms, also watching
// extra_fd (-1: none); returns the poll flags of extra_fd.
short pump_output(Running& run, int wait_ms, int extra_fd = -1);

// Waits for the program to end, killing its process group after timeout_seconds (exit
// code 137), and gives its exit code and output.
RunResult finish(Running& run, int timeout_seconds = 120);

// start_pemrix, feeding options.stdin_data, interrupting when options.interrupt_when
// says so, then finish.
RunResult run_pemrix(const std::vector<std::string>& args, const RunOptions& options);

// For RunOptions::before_exec (or a death test's child): this process cannot make files
// without a name (openat with O_TMPFILE fails with EOPNOTSUPP), as on a file system that
// has no such files.
void refuse_unnamed_files();

}  // namespace testing_support
