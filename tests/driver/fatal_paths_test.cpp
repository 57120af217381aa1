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
    Running run = start_pemrix({"l", "arc.lzh"}, {dir.path});
    if (run.pid < 0) return {-1, "", "could not start the program"};
    int writer = -1;
    for (int tries = 0; tries < 1000 && writer < 0; ++tries) {
        writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);  // fails until the reader is there
        if (writer < 0) ::usleep(10000);
    }
    ::kill(run.pid, writer >= 0 ? signal_number : SIGKILL);
    RunResult result = finish(run, 20);
    if (writer >= 0) ::close(writer);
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
