// The default number of coding threads of a whole run, seen from outside: the threads the
// program starts (counted by strace) under a limited affinity mask, as `taskset -c 0-1`
// gives it, against those it starts when PEMRIX_THREADS names the count. Skipped where
// strace is missing or the test may run on fewer than three processors.
#include <gtest/gtest.h>

#include <sched.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// The threads one run of args starts, on the first cpus processors of the test's own mask
// (0: the whole mask), with PEMRIX_THREADS set to threads (empty: unset). The mask is that
// of the thread that starts the run, which the child inherits.
int threads_started(const Workspace& w, const std::vector<std::string>& args, int cpus, const std::string& threads) {
    int started = -1;
    std::thread runner([&] {
        cpu_set_t own;
        CPU_ZERO(&own);
        if (::sched_getaffinity(0, sizeof own, &own) != 0) return;
        if (cpus > 0) {
            cpu_set_t limited;
            CPU_ZERO(&limited);
            int taken = 0;
            for (int cpu = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
                if (!CPU_ISSET(cpu, &own)) continue;
                CPU_SET(cpu, &limited);
                ++taken;
            }
            if (::sched_setaffinity(0, sizeof limited, &limited) != 0) return;
        }
        if (threads.empty()) ::unsetenv("PEMRIX_THREADS");
        else ::setenv("PEMRIX_THREADS", threads.c_str(), 1);
        fault::StraceRun run = fault::run_under_strace(w.work, w.tmp, w.scratch.path, args, "-e trace=clone,clone3");
        ::unsetenv("PEMRIX_THREADS");
        if (run.exit_code != 0) {
            ADD_FAILURE() << args[0] << ": " << run.err;
            return;
        }
        started = (int)(fault::traced_calls(run.trace, "clone").size() + fault::traced_calls(run.trace, "clone3").size());
    });
    runner.join();
    return started;
}

// Mended fault: the default came from the processors online, so `taskset -c 0-1 pemrix xq`
// started a thread for every processor of the machine.
TEST(MendedFault, ARunOnTwoProcessorsStartsTheThreadsOfTwo) {
    if (!fault::strace_works()) GTEST_SKIP() << "strace is not available here";
    cpu_set_t own;
    CPU_ZERO(&own);
    ASSERT_EQ(::sched_getaffinity(0, sizeof own, &own), 0);
    int usable = CPU_COUNT(&own);
    if (usable < 3) GTEST_SKIP() << "needs three processors to tell a limited mask from the whole set";

    // Enough members that compress for every thread to get work.
    Workspace w;
    w.directory("in");
    for (int i = 0; i < 16; ++i) w.file("in/f" + std::to_string(i) + ".txt", words(60000, (uint32_t)i + 1));
    ASSERT_EQ(w.run({"aq", "a.lzh", "in"}).exit_code, 0);

    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"tq", "a.lzh"}, {"cq", "b.lzh", "in"}}) {
        SCOPED_TRACE(args[0]);
        int on_two = threads_started(w, args, 2, "");
        int named_two = threads_started(w, args, 0, "2");
        int everywhere = threads_started(w, args, 0, std::to_string(usable));
        EXPECT_EQ(on_two, named_two);
        EXPECT_LT(on_two, everywhere);
        // The variable still decides when it holds a count.
        EXPECT_EQ(threads_started(w, args, 2, std::to_string(usable)), everywhere);
    }
}

}  // namespace
