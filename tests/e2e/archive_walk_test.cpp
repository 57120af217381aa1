// The walk of t and x over an archive of many small members: the archive is read in large
// blocks and never sought member by member, and a lone member is decoded on the walk's own
// thread, without starting a worker. Skipped where strace is missing or may not trace.
#include <gtest/gtest.h>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;
using fault::run_under_strace;
using fault::strace_works;
using fault::StraceRun;
using fault::traced_calls;

namespace {

TEST(ArchiveWalk, SmallMembersAreReadInBlocksWithoutASeekEach) {
    if (!strace_works()) GTEST_SKIP() << "strace is not available here";
    Workspace w;
    std::vector<MemberPlan> members;
    for (int i = 0; i < 600; ++i) {
        members.push_back(stored("m" + std::to_string(i) + ".txt", to_string(words(100, (uint32_t)i + 1))));
    }
    w.archive("many.lzh", members);
    struct Case {
        const char* label;
        std::vector<std::string> args;
        const char* done;  // on standard output
    };
    const Case cases[] = {
        {"test", {"t", "many.lzh"}, "600 members tested, no errors"},
        {"test of the last member only", {"t", "many.lzh", "m599.txt"}, "1 member tested, no errors"},
        {"extraction", {"xqf", "many.lzh"}, ""},
    };
    for (const char* threads : {"1", "8"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", " + threads + " threads");
            std::string options = "-E PEMRIX_THREADS=" + std::string(threads) + " -P '" + w.at("many.lzh") +
                                  "' -e trace=lseek,read";
            StraceRun run = run_under_strace(w.work, w.tmp, w.scratch.path, c.args, options);
            ASSERT_EQ(run.exit_code, 0) << run.err;
            EXPECT_NE(run.out.find(c.done), std::string::npos) << run.out;
            // The opening looks at the first bytes and comes back once; the 80 KB of the
            // archive come in a few reads.
            EXPECT_LE(traced_calls(run.trace, "lseek").size(), 4u) << run.trace;
            EXPECT_LE(traced_calls(run.trace, "read").size(), 6u) << run.trace;
        }
    }
}

TEST(ArchiveWalk, ALoneMemberStartsNoWorker) {
    if (!strace_works()) GTEST_SKIP() << "strace is not available here";
    // One whose data fits a run, and one decoded in turn straight from the archive.
    for (size_t size : {(size_t)300000, (size_t)3000000}) {
        SCOPED_TRACE(size);
        Workspace w;
        w.file("one.txt", words(size, 5));
        ASSERT_EQ(w.run({"aq", "one.lzh", "one.txt"}).exit_code, 0);
        StraceRun run = run_under_strace(w.work, w.tmp, w.scratch.path, {"t", "one.lzh"},
                                         "-E PEMRIX_THREADS=8 -e trace=clone,clone3");
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_NE(run.out.find("1 member tested, no errors"), std::string::npos) << run.out;
        EXPECT_EQ(traced_calls(run.trace, "clone").size() + traced_calls(run.trace, "clone3").size(), 0u)
            << run.trace;
    }
}

}  // namespace
