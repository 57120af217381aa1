// The default number of coding threads.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "coding/freeze_ahead.h"

namespace {

// The affinity mask is a thread's own: a fresh thread limited to the first count processors
// of the test's own set reads the default from its mask.
int threads_on(int count) {
    int threads = -1;
    std::thread probe([&] {
        cpu_set_t own;
        CPU_ZERO(&own);
        if (::sched_getaffinity(0, sizeof own, &own) != 0) return;
        cpu_set_t limited;
        CPU_ZERO(&limited);
        int taken = 0;
        for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
            if (!CPU_ISSET(cpu, &own)) continue;
            CPU_SET(cpu, &limited);
            ++taken;
        }
        if (::sched_setaffinity(0, sizeof limited, &limited) != 0) return;
        threads = coding_threads();
    });
    probe.join();
    return threads;
}

// Mended fault: the default came from the processors online, so `taskset -c 0-1 pemrix x`
// started a thread for every processor of the machine.
TEST(MendedFault, ThreadsFollowTheProcessorsTheRunMayUse) {
    ::unsetenv("PEMRIX_THREADS");
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    int usable = CPU_COUNT(&own);
    if (usable < 3) GTEST_SKIP() << "needs three processors to tell a limited mask from the whole set";
    EXPECT_EQ(threads_on(1), 1);
    EXPECT_EQ(threads_on(2), 2);
    EXPECT_EQ(coding_threads(), usable);
    // The variable still decides when it holds a count.
    ::setenv("PEMRIX_THREADS", "5", 1);
    EXPECT_EQ(threads_on(2), 5);
    ::unsetenv("PEMRIX_THREADS");
}

}  // namespace
