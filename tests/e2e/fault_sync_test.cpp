// Forcing a rewrite to disk, with the fsync calls made to fail (EIO injected by strace):
// a failed sync of the new archive's data ends the run before the commit; a failed sync of
// its directory after the rename leaves the new archive in place but is a failure of the
// commit all the same: reported with exit 2, and m erases nothing. Skipped where strace is
// missing or may not trace.
#include <gtest/gtest.h>

#include <filesystem>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;
using fault::run_under_strace;
using fault::StraceRun;
using fault::traced_calls;

namespace {

namespace fs = std::filesystem;

void prepare(const Workspace& w) {
    w.archive("arc.lzh", {stored("old.txt", "old")});
    w.file("new.txt", words(3000, 1));
    w.directory("d");
    w.file("d/inner.txt", words(2000, 2));
}

TEST(SyncFailures, ASyncThatFailsIsAFailureOfTheCommit) {
    if (!fault::strace_works()) GTEST_SKIP() << "strace is not available here";
    struct Case {
        const char* label;
        bool last;          // the last fsync (the directory's, after the rename), else the first
        int exit_code;
        bool replaced;      // the archive holds the new members afterwards
        const char* error;  // what standard error holds
    };
    const Case cases[] = {
        {"the new archive's data", false, 1, false, "Input/output error\n"},
        {"the directory after the rename", true, 2, true,
         "pemrix arc.lzh - could not be forced to disk, a power loss may undo the change"},
    };
    for (const Case& c : cases) {
        for (const char* letters : {"a", "m"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + letters);
            std::vector<std::string> args = {letters, "arc.lzh", "new.txt", "d"};
            Workspace probe;
            prepare(probe);
            StraceRun counted = run_under_strace(probe.work, probe.tmp, probe.scratch.path, args, "-y -e trace=fsync");
            ASSERT_EQ(counted.exit_code, 0) << counted.err;
            std::vector<std::string> syncs = traced_calls(counted.trace, "fsync");
            ASSERT_GE(syncs.size(), 2u) << counted.trace;
            // The last one is the archive's directory.
            ASSERT_NE(syncs.back().find("<" + fs::canonical(probe.work).string() + ">"), std::string::npos)
                << syncs.back();

            Workspace w;
            prepare(w);
            Bytes before = read_file(w.at("arc.lzh"));
            size_t when = c.last ? syncs.size() : 1;
            StraceRun run = run_under_strace(w.work, w.tmp, w.scratch.path, args,
                                             "-e trace=fsync -e inject=fsync:error=EIO:when=" + std::to_string(when));
            EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
            EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
            if (c.last) {
                std::string m_note = letters[0] == 'm' ? "; nothing is erased" : "";
                EXPECT_NE(run.err.find(c.error + m_note + ": Input/output error\n"), std::string::npos) << run.err;
            }
            Bytes now = read_file(w.at("arc.lzh"));
            if (c.replaced) {
                EXPECT_EQ(member_names(now), (std::vector<std::string>{"d\\inner.txt", "new.txt", "old.txt"}));
                EXPECT_EQ(read_file(w.at("arc.bak")), before);
            } else {
                EXPECT_EQ(now, before);
            }
            // Nothing is erased, neither the files nor the directory.
            EXPECT_TRUE(file_exists(w.at("new.txt")));
            EXPECT_TRUE(file_exists(w.at("d/inner.txt")));
            EXPECT_EQ(run.out.find("Erasing"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
