/*
 * Runs the program under test as a child process and collects its output and exit code.
 * start_pemrix sets up the three standard streams, starts the child by fork or posix_spawn, and
 * returns a Running that holds the pid, the parent's ends of the streams and the text read so far.
 * pump_output moves waiting output into it; wait_and_finish repeats that until both outputs are
 * closed and then reaps the child. run_pemrix does it all in one call and feeds the input in
 * between.
 */
#include "run_program.h"

#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <chrono>

namespace testing_support {

namespace {

// argv and envp point into the strings of words and env. Both lists must therefore be complete
// before the pointers are taken, and must not change or move until the child has started.
struct CommandLine {
    std::vector<std::string> words;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

void build_command_line(CommandLine* line, const std::vector<std::string>& args,
                        const std::vector<std::string>& extra_env) {
    line->env = {"TZ=UTC", "PATH=/usr/bin:/bin", "LANG=C", "HOME=/nonexistent"};
    for (const auto& e : extra_env) {
        // An extra entry replaces a default of the same name: "TZ=EST" has the prefix "TZ=", which
        // removes "TZ=UTC" before the entry is added.
        std::string prefix = e.substr(0, e.find('=') + 1);
        std::erase_if(line->env, [&](const std::string& x) { return x.compare(0, prefix.size(), prefix) == 0; });
        line->env.push_back(e);
    }
    line->words = {"pemrix"};
    line->words.insert(line->words.end(), args.begin(), args.end());
    for (auto& w : line->words) line->argv.push_back(w.data());
    line->argv.push_back(nullptr);
    for (auto& e : line->env) line->envp.push_back(e.data());
    line->envp.push_back(nullptr);
}

// With a resource limit or a umask the child must set it between fork and exec; without one,
// posix_spawn is used: a test process that holds much memory (the mutation test's
// workers, under the sanitizers) forks slowly.
pid_t start_forked(const CommandLine& line, const RunOptions& options, int in_fd, int out_fd, int err_fd) {
    pid_t child = ::fork();
    // The parent leaves here with the pid, or with -1 if fork failed. What follows runs in the
    // child alone and must end in exec or _exit, never in a return to the test's code.
    if (child != 0) return child;
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(in_fd, 0);
    ::dup2(out_fd, 1);
    ::dup2(err_fd, 2);
    // 126 tells a failed change of directory from 127, a failed exec.
    if (::chdir(options.directory.c_str()) != 0) ::_exit(126);
    // Past the limit the kernel sends SIGXFSZ, which would kill the program. An ignored signal
    // stays ignored across exec, so the program sees its write fail with EFBIG instead.
    if (options.file_size_limit >= 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit = {(rlim_t)options.file_size_limit, (rlim_t)options.file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    if (options.open_files_limit >= 0) {
        struct rlimit limit = {(rlim_t)options.open_files_limit, (rlim_t)options.open_files_limit};
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.creation_mask >= 0) ::umask((mode_t)options.creation_mask);
    // The program is opened before before_exec may give up root: a run as another user
    // must not need the right to walk to the build folder (a checkout in a private
    // temporary folder, as CI makes).
    int binary = ::open(PEMRIX_BINARY, O_RDONLY | O_CLOEXEC);
    if (options.before_exec != nullptr) options.before_exec();
    // fexecve returns only on failure. The start by path below serves that case and also a failed
    // open, which a low open_files_limit can cause.
    if (binary >= 0) ::fexecve(binary, line.argv.data(), line.envp.data());
    ::execve(PEMRIX_BINARY, line.argv.data(), line.envp.data());
    ::_exit(127);
}

// Gives the child the same group, streams, directory and SIGPIPE handling as start_forked, but
// described as data, since no code of ours runs in the child. The dup2 copies stay open across
// exec; the originals are close-on-exec.
pid_t start_spawned(const CommandLine& line, const RunOptions& options, int in_fd, int out_fd, int err_fd) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_fd, 0);
    posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
    posix_spawn_file_actions_addchdir_np(&actions, options.directory.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // run_pemrix ignores SIGPIPE in the test process, and the child would inherit that across
    // exec.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group with its own pid as the number, which the
    // kill at the deadline relies on.
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t child = -1;
    // posix_spawn returns an error number, so failure is turned into the -1 that start_pemrix
    // checks, as with fork.
    if (posix_spawn(&child, PEMRIX_BINARY, &actions, &attributes, line.argv.data(), line.envp.data()) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return child;
}

// The -1 marks the stream as finished: poll skips negative descriptors, the read loop ends when
// both outputs have it, and a second call does nothing.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// A pseudo terminal in place of a pipe: ends[0] the side the test reads, ends[1] the
// terminal the program writes to, in raw mode so that no CR is added before a LF.
bool open_terminal(int ends[2]) {
    // O_NOCTTY keeps the terminal from becoming the controlling terminal of the test process.
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return false;
    int terminal = -1;
    struct termios mode;
    if (::grantpt(master) == 0 && ::unlockpt(master) == 0) terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0 || ::tcgetattr(terminal, &mode) != 0) {
        ::close(master);
        if (terminal >= 0) ::close(terminal);
        return false;
    }
    ::cfmakeraw(&mode);
    ::tcsetattr(terminal, TCSANOW, &mode);
    ends[0] = master;
    ends[1] = terminal;
    return true;
}

}  // namespace

Running start_pemrix(const std::vector<std::string>& args, const RunOptions& options) {
    Running run;
    CommandLine line;
    build_command_line(&line, args, options.env);
    int out_pipe[2], err_pipe[2], in_pipe[2] = {-1, -1};
    // Without data, stdin_closed decides: if set, the program reads /dev/null and meets the end at
    // once; if not, it gets a pipe whose writing end stays open in run.in_fd.
    bool piped_input = !options.stdin_data.empty() || !options.stdin_closed;
    if (!options.stdout_path.empty()) {
        // Output to a file leaves nothing for the test to read, so run.out stays empty.
        out_pipe[0] = -1;
        out_pipe[1] = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out_pipe[1] < 0) return run;
    } else if (options.stdout_terminal ? !open_terminal(out_pipe) : ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        return run;
    }
    if (options.stderr_to_stdout) {
        err_pipe[0] = -1;
        // A copy of its own lets stderr be closed apart from stdout. Both texts then arrive in
        // run.out, in the order written.
        err_pipe[1] = ::fcntl(out_pipe[1], F_DUPFD_CLOEXEC, 0);
        if (err_pipe[1] < 0) {
            ::close(out_pipe[0]), ::close(out_pipe[1]);
            return run;
        }
    } else if (options.stderr_terminal ? !open_terminal(err_pipe) : ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]), ::close(out_pipe[1]);
        return run;
    }
    if (piped_input ? ::pipe2(in_pipe, O_CLOEXEC) != 0 : (in_pipe[0] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) < 0) {
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) ::close(fd);
        return run;
    }
    // These options need code between fork and exec, which posix_spawn cannot run.
    bool limited = options.file_size_limit >= 0 || options.open_files_limit >= 0 || options.creation_mask >= 0 ||
                   options.before_exec != nullptr;
    run.pid = (limited ? start_forked : start_spawned)(line, options, in_pipe[0], out_pipe[1], err_pipe[1]);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(in_pipe[0]);
    // The child's ends had to be closed in this process first: while a writing end is open here,
    // reading the output would never come to an end.
    run.out_fd = out_pipe[0];
    run.err_fd = err_pipe[0];
    run.in_fd = in_pipe[1];
    if (run.pid < 0) {
        close_fd(run.out_fd);
        close_fd(run.err_fd);
        close_fd(run.in_fd);
    }
    return run;
}

// Waits up to wait_ms, then does at most one read from each output. The result is what poll
// reported for extra_fd, or 0 on a timeout or error.
short pump_output(Running& run, int wait_ms, int extra_fd) {
    struct pollfd fds[3] = {{run.out_fd, POLLIN, 0}, {run.err_fd, POLLIN, 0}, {extra_fd, POLLIN, 0}};
    int ready = ::poll(fds, 3, wait_ms);
    if (ready <= 0) return 0;
    for (int i = 0; i < 2; ++i) {
        // A hangup counts as readable, as there may be output left to fetch and the end itself is
        // seen only by reading.
        if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        char buffer[65536];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        // A pipe ends with 0, a pseudo terminal whose other side is closed with an error (EIO), so
        // both close the stream.
        if (n > 0) (i == 0 ? run.out : run.err).append(buffer, (size_t)n);
        else close_fd(i == 0 ? run.out_fd : run.err_fd);
    }
    return fds[2].revents;
}

static RunResult wait_and_finish(Running& run, int timeout_seconds, const std::function<bool()>& interrupt_when) {
    RunResult result{-1, "", ""};
    // A program that reads its input to the end would otherwise wait forever.
    close_fd(run.in_fd);
    if (run.pid < 0) return result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
    bool killed = false, interrupted = false;
    while (run.out_fd >= 0 || run.err_fd >= 0) {
        // The shorter wait makes sure the condition for the interrupt is tested often, even when
        // no output comes.
        pump_output(run, interrupt_when ? 10 : 100);
        if (interrupt_when && !interrupted && interrupt_when()) {
            ::kill(run.pid, SIGINT);
            interrupted = true;
        }
        // The minus sign addresses the whole group: a process started by the program could hold
        // the outputs open and keep this loop going. SIGINT above goes to the program alone.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            ::kill(-run.pid, SIGKILL);
            killed = true;
        }
    }
    int status = 0;
    ::waitpid(run.pid, &status, 0);
    // The child is reaped, so its pid may be reused; with -1 a second call returns early and
    // signals no one.
    run.pid = -1;
    // Death by a signal becomes 128 plus its number, as in a shell, so a program killed at the
    // deadline gives 137.
    if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status)) result.exit_code = 128 + WTERMSIG(status);
    result.out = run.out;
    result.err = run.err;
    return result;
}

RunResult finish(Running& run, int timeout_seconds) {
    return wait_and_finish(run, timeout_seconds, nullptr);
}

RunResult run_pemrix(const std::vector<std::string>& args, const RunOptions& options) {
    Running run = start_pemrix(args, options);
    if (run.pid < 0) return {-1, "", "could not start the program"};
    // A program that does not read its input must not block the test.
    ::signal(SIGPIPE, SIG_IGN);
    // A pipe may take only part of the data at a time. A program that has closed its input makes
    // write fail, which just ends the feeding. Without data the loop is skipped, so in_fd may be
    // -1.
    for (size_t done = 0; done < options.stdin_data.size();) {
        ssize_t n = ::write(run.in_fd, options.stdin_data.data() + done, options.stdin_data.size() - done);
        if (n <= 0) break;
        done += (size_t)n;
    }
    return wait_and_finish(run, options.timeout_seconds, options.interrupt_when);
}

// The filter stays in force across exec and cannot be removed, so this belongs in a child about to
// become the program. Calls under another architecture's numbering are let through. O_DIRECTORY is
// masked out because O_TMPFILE contains it, and opening a plain directory would otherwise be
// refused too. On other processors the function does nothing.
void refuse_unnamed_files() {
#if defined(__x86_64__)
    // openat with O_TMPFILE's own bit answers EOPNOTSUPP, as on a file system without it.
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, args[2])),
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, O_TMPFILE & ~O_DIRECTORY, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EOPNOTSUPP),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {(unsigned short)(sizeof filter / sizeof filter[0]), filter};
    // Without privileges the kernel accepts a filter only after no_new_privs is set, hence the
    // order. If either call fails, the process ends with 124 rather than run unfiltered.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        ::_exit(124);
    }
#endif
}

}  // namespace testing_support
