// The pager pipe: a stream into a command run by the shell, closed after the command ends.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/pager.h"
#include "test_support.h"

using namespace testing_support;

namespace {

TEST(Pager, BytesReachThePagerUnchangedAndCloseWaitsForIt) {
    ScratchDir dir;
    std::string target = dir / "paged";
    // The pager sleeps before it copies, so a close that did not wait would see no file.
    FILE* stream = pipe_open(("sleep 0.2; cat > '" + target + "'").c_str(), "wb").stream;
    ASSERT_NE(stream, nullptr);
    Bytes data = {'a', '\r', '\n', 0, 0xFF, 0x1A, '\n'};
    for (int i = 0; i < 5000; ++i) data.push_back((uint8_t)i);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), stream), data.size());
    fflush(stream);
    EXPECT_FALSE(pipe_reader_gone(stream));
    EXPECT_EQ(pipe_close(stream), 0);
    EXPECT_EQ(read_file(target), data);
}

TEST(Pager, CloseGivesThePagersExitStatus) {
    struct Case { const char* command; int status; };
    for (Case c : {Case{"cat >/dev/null", 0}, Case{"cat >/dev/null; exit 3", 3}, Case{"no-such-pager-here 2>/dev/null", 127}}) {
        FILE* stream = pipe_open(c.command, "wb").stream;
        ASSERT_NE(stream, nullptr) << c.command;
        EXPECT_EQ(pipe_close(stream), c.status) << c.command;
    }
}

TEST(Pager, EachOpenRunsItsOwnPager) {
    ScratchDir dir;
    std::string log = dir / "log";
    for (const char* text : {"one\n", "two\n"}) {
        FILE* stream = pipe_open(("cat >> '" + log + "'").c_str(), "wb").stream;
        ASSERT_NE(stream, nullptr);
        fputs(text, stream);
        pipe_close(stream);
    }
    EXPECT_EQ(to_string(read_file(log)), "one\ntwo\n");
}

TEST(Pager, PrintedOutputComesBeforeThePagersOwn) {
    ScratchDir dir;
    std::string target = dir / "both";
    FILE* saved = fdopen(dup(fileno(stdout)), "w");
    ASSERT_NE(freopen(target.c_str(), "w", stdout), nullptr);
    printf("banner\n");  // still in the buffer when the pager starts
    FILE* stream = pipe_open("cat", "wb").stream;
    ASSERT_NE(stream, nullptr);
    fputs("data\n", stream);
    pipe_close(stream);
    fflush(stdout);
    dup2(fileno(saved), fileno(stdout));
    fclose(saved);
    EXPECT_EQ(to_string(read_file(target)), "banner\ndata\n");
}

TEST(PagerDeathTest, APagerThatEndsEarlyDoesNotEndTheProgram) {
    EXPECT_EXIT(
        {
            signal(SIGPIPE, SIG_DFL);
            ignore_broken_pipe_signal();
            FILE* stream = pipe_open("true", "wb").stream;
            if (stream == nullptr) std::_Exit(2);
            std::vector<char> block(1 << 20, 'x');
            for (int i = 0; i < 4; ++i) fwrite(block.data(), 1, block.size(), stream);
            // The rest is dropped without an error, and the stream tells why.
            int result = fflush(stream) == 0 && !ferror(stream) && pipe_reader_gone(stream) ? 0 : 3;
            pipe_close(stream);
            allow_broken_pipe_signal();
            std::_Exit(result);
        },
        testing::ExitedWithCode(0), "");
}

// Does nothing when called; only its address matters, as a mark to recognise.
void counting_handler(int) {}

// A handler of the test's own tells a true restore from a mere reset to SIG_DFL.
TEST(Pager, BrokenPipeHandlingComesBackAfterThePager) {
    struct sigaction mine = {};
    mine.sa_handler = counting_handler;
    struct sigaction before;
    sigaction(SIGPIPE, &mine, &before);
    ignore_broken_pipe_signal();
    struct sigaction during;
    sigaction(SIGPIPE, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    allow_broken_pipe_signal();
    struct sigaction after;
    sigaction(SIGPIPE, nullptr, &after);
    EXPECT_EQ(after.sa_handler, counting_handler);
    sigaction(SIGPIPE, &before, nullptr);
}

}  // namespace
