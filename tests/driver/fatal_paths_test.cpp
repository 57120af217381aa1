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
#include <filesystem>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/settings.h"
#include "driver/fatal_paths.h"
#include "platform/host.h"
#include "platform/pending_file.h"
#include "test_support.h"

using namespace testing_support;

namespace {

class FatalPaths : public ::testing::Test {
protected:
    void SetUp() override {
        reset_settings();
        install_fatal_paths();
    }
    void TearDown() override {
        remove_fatal_cleanup(remove_pending_names);
        reset_settings();
    }
};

// In a death test's child: a temporary archive as a rewrite makes it where files cannot be
// made without a name, under a temporary name in dir, still open; committed under the
// name arc.lzh unless pending. A file that got no temporary name ends the child with 3.
void make_temp_archive(const std::string& dir, bool pending) {
    refuse_unnamed_files();
    int directory = directory_open(dir.c_str()).handle;
    static PendingFile temp;
    if (pending_create(&temp, directory, 0600).failed() || temp.name[0] == '\0') std::_Exit(3);
    std::fputs("partial archive", temp.stream);
    if (!pending && pending_commit(&temp, directory, "arc.lzh", 1).failed()) std::_Exit(3);
}

std::vector<std::string> entries_of(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    return names;
}

TEST_F(FatalPaths, FatalErrorsExitWithOneAndRemoveOnlyAPendingTemporaryArchive) {
    struct Case { const char* what; void (*fail)(); const char* line; bool pending; const char* reading_name; };
    const Case cases[] = {
        {"fatal error", [] { fatal_error("not enough memory", NO_CAUSE); }, "^pemrix Error: not enough memory\n$", true},
        {"fatal error, no rewrite running", [] { fatal_error("not enough memory", NO_CAUSE); },
         "^pemrix Error: not enough memory\n$", false},
        {"read failure", [] { read_failure(EIO); }, "^pemrix src/in\\.txt: Input/output error\n$", true,
         "src/in.txt"},
        {"write failure", [] { write_failure(ENOSPC); }, "^pemrix out\\\\w\\.txt: No space left on device\n$",
         true},
        {"read failure with no name", [] { read_failure(NO_CAUSE); }, "^pemrix Error: \n$", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        EXPECT_EXIT(
            {
                make_temp_archive(dir.path, c.pending);
                NamedFiles named(c.reading_name, "out\\w.txt");
                c.fail();
            },
            ::testing::ExitedWithCode(1), c.line);
        EXPECT_EQ(entries_of(dir.path), c.pending ? std::vector<std::string>{} : std::vector<std::string>{"arc.lzh"});
    }
}

TEST_F(FatalPaths, TheNamesOfAFailedReadOrWriteAreThoseRegisteredLast) {
    EXPECT_EXIT(
        {
            NamedFiles outer("archive.lzh", "temp");
            { NamedFiles inner("member.txt", nullptr); }
            read_failure(EIO);
        },
        ::testing::ExitedWithCode(1), "^pemrix archive\\.lzh: Input/output error\n$");
    EXPECT_EXIT(
        {
            NamedFiles outer("archive.lzh", "temp");
            NamedFiles inner("member.txt", nullptr);
            write_failure(ENOSPC);
        },
        ::testing::ExitedWithCode(1), "^pemrix No space left on device\n$");
}

TEST_F(FatalPaths, InterruptionTakesTheFatalPath) {
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        for (bool pending : {true, false}) {
            SCOPED_TRACE(std::to_string(signal_number) + (pending ? " during a rewrite" : ""));
            ScratchDir dir;
            // Whatever call the signal interrupts, the message keeps its plain form.
            EXPECT_EXIT((make_temp_archive(dir.path, pending), install_interrupt_handler(on_interrupt), errno = EINTR,
                         raise(signal_number)),
                        ::testing::ExitedWithCode(1), "^pemrix Error: Interrupt\\.\n$");
            EXPECT_EQ(entries_of(dir.path), pending ? std::vector<std::string>{} : std::vector<std::string>{"arc.lzh"});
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
