// The threads the program gives the engine: the interrupting signals never reach them (so
// the handler runs on a thread that can clean up), and their creator's mask is as before.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include "platform/host.h"

namespace {

struct SeenMask {
    sigset_t mask;
    bool ran = false;
};

void look_at_mask(void* argument) {
    SeenMask* seen = static_cast<SeenMask*>(argument);
    pthread_sigmask(SIG_BLOCK, nullptr, &seen->mask);
    seen->ran = true;
}

TEST(StartedThread, RunsItsJobWithTheInterruptsBlockedAndLeavesTheCallersMask) {
    sigset_t before, after;
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    ASSERT_FALSE(sigismember(&before, SIGINT)) << "the test runner blocks SIGINT already";
    SeenMask seen;
    void* thread = start_thread_without_interrupts(look_at_mask, &seen);
    ASSERT_NE(thread, nullptr);
    join_thread(thread);
    ASSERT_TRUE(seen.ran);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(sigismember(&seen.mask, signal)) << signal;
    // Nothing else is blocked: a fault in the thread still ends the process as it should.
    EXPECT_FALSE(sigismember(&seen.mask, SIGSEGV));
    pthread_sigmask(SIG_BLOCK, nullptr, &after);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) EXPECT_FALSE(sigismember(&after, signal)) << signal;
}

}  // namespace
