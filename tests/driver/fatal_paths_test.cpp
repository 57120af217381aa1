// The fatal exit with its clean-up of the temporary archive, and the interruption path,
// in-process and with the built program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "base/messages.h"
#include "base/settings.h"
#include "driver/fatal_paths.h"
#include "platform/host.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class FatalPaths : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        install_fatal_paths();
        errno = 0;
    }
    void TearDown() override {
        set_fatal_cleanup(nullptr);
        reset_settings();
    }
};

// A file that stands for the temporary archive of a rewrite.
std::string make_temp_archive(const ScratchDir& dir) {
    std::string path = dir / "lhAbCdEf";
    write_file(path, std::string("partial archive"));
    std::strcpy(settings.temp_archive_path, path.c_str());
    return path;
}

TEST_F(FatalPaths, FatalErrorsExitWithOneAndRemoveOnlyAnActiveTemporaryArchive) {
    struct Case { const char* what; void (*fail)(); const char* line; bool active; const char* reading_name; };
    const Case cases[] = {
        {"fatal error", [] { errno = 0, fatal_error("not enough memory"); }, "^pemrix Error: not enough memory\n$", true},
        {"fatal error, no rewrite running", [] { errno = 0, fatal_error("not enough memory"); },
         "^pemrix Error: not enough memory\n$", false},
        {"read failure", [] { errno = EIO; read_failure(); }, "^pemrix src/in\\.txt: Input/output error\n$", true,
         "src/in.txt"},
        {"write failure", [] { errno = ENOSPC; write_failure(); }, "^pemrix out\\\\w\\.txt: No space left on device\n$",
         true},
        {"read failure with no name", [] { errno = 0, read_failure(); }, "^pemrix Error: \n$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        std::string temp = make_temp_archive(dir);
        settings.reading_name = c.reading_name;
        settings.writing_name = "out\\w.txt";
        settings.temp_archive_active = c.active;
        // The archive being written is still open when the run ends.
        FILE* open_temp = std::fopen(temp.c_str(), "ab");
        EXPECT_EXIT(c.fail(), ::testing::ExitedWithCode(1), c.line);
        std::fclose(open_temp);
        settings.temp_archive_active = 0;
        EXPECT_EQ(file_exists(temp), !c.active);
    }
}

TEST_F(FatalPaths, InterruptionTakesTheFatalPath) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool active : {true, false}) {
            SCOPED_TRACE(std::to_string(signal_number) + (active ? " during a rewrite" : ""));
            ScratchDir dir;
            std::string temp = make_temp_archive(dir);
            settings.temp_archive_active = active;
            // Whatever call the signal interrupts, the message keeps its plain form.
            EXPECT_EXIT((install_interrupt_handler(on_interrupt), errno = EINTR, raise(signal_number)),
                        ::testing::ExitedWithCode(1), "^pemrix Error: Interrupt\\.\n$");
            settings.temp_archive_active = 0;
            EXPECT_EQ(file_exists(temp), !active);
        }
    }
}

// Runs the built program on a named pipe, waits until it has opened the pipe (so its
// handler is in place and it blocks reading the archive), then sends the signal.
RunResult interrupt_listing(const ScratchDir& dir, int signal_number) {
    std::string fifo = dir / "arc.lzh";
    if (::mkfifo(fifo.c_str(), 0600) != 0) return {-1, "", "mkfifo"};
    int err_pipe[2];
    if (::pipe(err_pipe) != 0) return {-1, "", "pipe"};
    pid_t child = ::fork();
    if (child == 0) {
        int null_fd = ::open("/dev/null", O_RDWR);
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(err_pipe[1], 2);
        ::close(err_pipe[0]);
        if (::chdir(dir.path.c_str()) != 0) ::_exit(126);
        char* const argv[] = {const_cast<char*>("pemrix"), const_cast<char*>("l"), const_cast<char*>("arc.lzh"), nullptr};
        char* const envp[] = {const_cast<char*>("TZ=UTC"), nullptr};
        ::execve(PEMRIX_BINARY, argv, envp);
        ::_exit(127);
    }
    ::close(err_pipe[1]);
    RunResult result{-1, "", ""};
    int writer = -1;
    for (int tries = 0; tries < 1000 && writer < 0; ++tries) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the reader is there
        if (writer < 0) ::usleep(10000);
    }
    if (writer >= 0) ::kill(child, signal_number);
    else ::kill(child, SIGKILL);
    time_t deadline = std::time(nullptr) + 20;
    for (;;) {
        struct pollfd fd = {err_pipe[0], POLLIN, 0};
        if (::poll(&fd, 1, 200) > 0) {
            char buffer[512];
            ssize_t n = ::read(err_pipe[0], buffer, sizeof buffer);
            if (n <= 0) break;
            result.err.append(buffer, (size_t)n);
        }
        if (std::time(nullptr) > deadline) {
            ::kill(child, SIGKILL);
            break;
        }
    }
    ::close(err_pipe[0]);
    if (writer >= 0) ::close(writer);
    int status = 0;
    ::waitpid(child, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

TEST(Interruption, TheProgramReportsItAndEndsWithOne) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        ScratchDir dir;
        RunResult r = interrupt_listing(dir, signal_number);
        EXPECT_EQ(r.err, "pemrix Error: Interrupt.\n") << signal_number;
        EXPECT_EQ(r.exit_code, 1) << signal_number;
    }
}

}  // namespace
