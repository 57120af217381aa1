#include "platform/pager.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string>

extern char** environ;

// The handling of the broken-pipe signal before ignore_broken_pipe_signal: a process-wide
// disposition, so it is kept process-wide too.
static struct sigaction saved_broken_pipe;
static bool broken_pipe_saved = false;

namespace {

// A pager stream: writes go to the pipe until the pager stops reading (the user quit it);
// from then on they are taken and dropped, so the member's output simply ends there.
struct PagerPipe {
    FILE* pipe;
    FILE* stream;  // the stream over it that pipe_open gave
    bool reader_gone;
    int status;    // of the pager, once closed
    // The reason the first write failed, 0 while none has; nothing more is written after
    // it, so what the reader got is a prefix of the data.
    int failure;
};

// The program holds at most one pager at a time; its stream is a FILE* of the C library,
// from which the pipe cannot be found again.
PagerPipe* open_pager = nullptr;

// A failure is a short count of none, never -1: the C library miscounts a -1 when it
// writes a large block straight through, and copies from beyond the caller's data.
ssize_t pager_write(void* cookie, const char* bytes, size_t size) {
    PagerPipe* pager = static_cast<PagerPipe*>(cookie);
    if (pager->failure != 0) return 0;
    for (size_t done = 0; done < size && !pager->reader_gone;) {
        ssize_t written = ::write(fileno(pager->pipe), bytes + done, size - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno == EPIPE) {
            pager->reader_gone = true;
            break;
        }
        if (written <= 0) {
            pager->failure = written < 0 ? errno : EIO;
            return 0;
        }
        done += (size_t)written;
    }
    return (ssize_t)size;
}

int pager_close(void* cookie) {
    PagerPipe* pager = static_cast<PagerPipe*>(cookie);
    pager->status = ::pclose(pager->pipe);
    return 0;
}

// Standard output seen the same way: its reader may stop reading (head, a quit less). One
// for the process, as standard output is.
PagerPipe standard_output_data = {stdout, nullptr, false, 0, 0};

int leave_standard_output_open(void*) {
    return 0;
}

// The program ignores the broken-pipe signal; the pager gets the usual handling.
OpenedStream open_with_usual_signals(const char* command, const char* type) {
    struct sigaction usual, previous;
    std::memset(&usual, 0, sizeof usual);
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    bool changed = ::sigaction(SIGPIPE, &usual, &previous) == 0;
    FILE* stream = ::popen(command, type);
    int cause = stream == nullptr ? errno : 0;
    if (changed) ::sigaction(SIGPIPE, &previous, nullptr);
    return {stream, cause};
}

}  // namespace

OpenedStream pipe_open(const char* command, const char* mode) {
    // The child inherits nothing of this process's buffers, so what was printed before the
    // pager starts (the banner of command p) must reach the terminal first.
    std::fflush(nullptr);
    if (std::strchr(mode, 'r') != nullptr) return open_with_usual_signals(command, "r");
    OpenedStream pipe = open_with_usual_signals(command, "w");
    if (pipe.stream == nullptr) return pipe;
    PagerPipe* pager = new (std::nothrow) PagerPipe{pipe.stream, nullptr, false, -1, 0};
    FILE* stream = pager == nullptr ? nullptr
                                    : fopencookie(pager, "w", cookie_io_functions_t{nullptr, pager_write, nullptr, pager_close});
    if (stream == nullptr) {
        int cause = pager == nullptr ? ENOMEM : errno;
        ::pclose(pipe.stream);
        delete pager;
        return {nullptr, cause};
    }
    pager->stream = stream;
    open_pager = pager;
    return {stream, 0};
}

FILE* standard_output_for_data() {
    std::fflush(stdout);
    standard_output_data.reader_gone = false;
    standard_output_data.failure = 0;
    FILE* stream = fopencookie(&standard_output_data, "w",
                               cookie_io_functions_t{nullptr, pager_write, nullptr, leave_standard_output_open});
    standard_output_data.stream = stream;
    return stream != nullptr ? stream : stdout;
}

bool pipe_reader_gone(FILE* stream) {
    return open_pager != nullptr && open_pager->stream == stream && open_pager->reader_gone;
}

int data_output_failure(FILE* stream) {
    if (open_pager != nullptr && open_pager->stream == stream) return open_pager->failure;
    if (standard_output_data.stream == stream) return standard_output_data.failure;
    return 0;
}

int16_t pipe_close(FILE* stream) {
    PagerPipe* pager = open_pager != nullptr && open_pager->stream == stream ? open_pager : nullptr;
    if (pager != nullptr) open_pager = nullptr;
    if (pager == nullptr) {
        int status = ::pclose(stream);
        if (status == -1) return -1;
        return WIFEXITED(status) ? (int16_t)WEXITSTATUS(status) : (int16_t)-1;
    }
    std::fclose(stream);
    int status = pager->status;
    delete pager;
    if (status == -1) return -1;
    if (WIFEXITED(status)) return (int16_t)WEXITSTATUS(status);
    return -1;
}

void ignore_broken_pipe_signal() {
    struct sigaction ignore;
    std::memset(&ignore, 0, sizeof ignore);
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    broken_pipe_saved = ::sigaction(SIGPIPE, &ignore, &saved_broken_pipe) == 0;
}

void allow_broken_pipe_signal() {
    if (broken_pipe_saved) ::sigaction(SIGPIPE, &saved_broken_pipe, nullptr);
    broken_pipe_saved = false;
}

int pager_found(const char* command, std::string* program) {
    const char* start = command;
    while (*start == ' ' || *start == '\t') ++start;
    size_t length = std::strcspn(start, " \t\n");
    program->assign(start, length);
    // A word the shell would read as more than a name (quotes, variables, an assignment, a
    // redirection, ...) is left for the shell to judge.
    if (program->empty() || (*program)[0] == '-' ||
        program->find_first_of("\"'\\$`;&|<>(){}*?[]~=#!") != std::string::npos) {
        return -1;
    }
    const char* argv[] = {"sh", "-c", "command -v \"$1\"", "sh", program->c_str(), nullptr};
    posix_spawn_file_actions_t quiet;
    if (::posix_spawn_file_actions_init(&quiet) != 0) return -1;
    ::posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t child;
    int failed = ::posix_spawn(&child, "/bin/sh", &quiet, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&quiet);
    if (failed != 0) return -1;
    int status;
    pid_t waited;
    do waited = ::waitpid(child, &status, 0); while (waited < 0 && errno == EINTR);
    if (waited < 0 || !WIFEXITED(status)) return -1;
    // command -v fails with 1 (or 127 in some shells) for a name it does not know; any other
    // status is a shell that could not ask.
    int code = WEXITSTATUS(status);
    if (code == 0) return 1;
    return code == 1 || code == 127 ? 0 : -1;
}
