// Printing a member to standard output whose write fails part-way (EIO injected by strace
// into the writes to the output file): what reached the output is a prefix of the member's
// data and the run names the reason. After a failed write the C library's buffer may hold
// bytes that were never data; none of them may be handed on.
#include <gtest/gtest.h>

#include <string>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;
using fault::run_under_strace;
using fault::strace_works;
using fault::StraceRun;
using fault::traced_calls;

TEST(WriteErrors, APrintedMemberEndsAtTheFailedWriteOfItsOutput) {
    if (!strace_works()) GTEST_SKIP() << "strace is not available here";
    Workspace w;
    const Bytes data = words(120000, 5);
    w.file("a.txt", data);
    ASSERT_EQ(w.run({"aq", "arc.lzh", "a.txt"}).exit_code, 0);
    const std::string expected(data.begin(), data.end());
    const std::string output_file = w.scratch.path + "/out";
    const std::string trace_writes = "-P '" + output_file + "' -e trace=write";

    StraceRun clean = run_under_strace(w.work, w.tmp, w.scratch.path, {"pq", "arc.lzh"}, trace_writes);
    ASSERT_EQ(clean.exit_code, 0) << clean.err;
    ASSERT_EQ(clean.out, expected);
    int writes = (int)traced_calls(clean.trace, "write").size();
    ASSERT_GE(writes, 3) << "the data should reach the output in several writes";

    for (int fail_at = 1; fail_at <= writes; ++fail_at) {
        SCOPED_TRACE("write " + std::to_string(fail_at) + " of " + std::to_string(writes));
        StraceRun run = run_under_strace(w.work, w.tmp, w.scratch.path, {"pq", "arc.lzh"},
                                         trace_writes + " -e inject=write:error=EIO:when=" + std::to_string(fail_at));
        EXPECT_EQ(run.exit_code, 1) << run.err;
        EXPECT_NE(run.err.find("a.txt: Input/output error"), std::string::npos) << run.err;
        ASSERT_LT(run.out.size(), expected.size());
        EXPECT_TRUE(run.out == expected.substr(0, run.out.size()))
            << run.out.size() << " bytes written, not a prefix of the member's data";
    }
}
