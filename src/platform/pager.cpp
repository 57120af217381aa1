#include "platform/pager.h"

#include <csignal>
#include <cstring>
#include <sys/wait.h>

static struct sigaction saved_broken_pipe;
static bool broken_pipe_saved = false;

FILE* pipe_open(const char* command, const char* mode) {
    // The child inherits nothing of this process's buffers, so what was printed before the
    // pager starts (the banner of command p) must reach the terminal first.
    std::fflush(nullptr);
    return ::popen(command, std::strchr(mode, 'r') != nullptr ? "r" : "w");
}

int16_t pipe_close(FILE* stream) {
    int status = ::pclose(stream);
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
