// A source file whose read fails part-way (EIO injected by strace into the reads of that
// one file): the file is refused, its old member stays as it was, m does not erase it.
// Skipped where strace is missing or may not trace. The trace follows every thread: the
// file may be read by one compressing it ahead.
#include <gtest/gtest.h>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;
using fault::run_under_strace;
using fault::strace_works;
using fault::StraceRun;
using fault::traced_calls;

namespace {

// Runs pemrix in w.work under strace, which traces only the reads of file and makes read
// number fail_at fail with EIO (0: none fails). Gives the run, with the reads counted.
StraceRun run_traced(const Workspace& w, const std::vector<std::string>& args, const std::string& file, int fail_at,
                     int* reads) {
    std::string options = "-P '" + w.at(file) + "' -e trace=read";
    if (fail_at > 0) options += " -e inject=read:error=EIO:when=" + std::to_string(fail_at);
    StraceRun run = run_under_strace(w.work, w.tmp, w.scratch.path, args, options);
    *reads = (int)traced_calls(run.trace, "read").size();
    return run;
}

TEST(ReadErrors, ASourceThatFailsWhileReadIsRefusedAndItsOldMemberKept) {
    if (!strace_works()) GTEST_SKIP() << "strace is not available here";
    struct Case {
        const char* label;
        Bytes content;
        bool second_pass;  // stored, so read twice: fail late in the second pass
    };
    const Case cases[] = {
        {"compressed, sixth read", words(240175, 3), false},
        {"stored, second pass", noise(240175, 5), true},
    };
    // The seed's method, and a later one in level-0 headers (which the tests' reader reads).
    const std::vector<std::vector<std::string>> forms = {{}, {"--method=lh7", "--header-level=0"}};
    for (const Case& c : cases) {
        for (const std::vector<std::string>& form : forms) {
        for (const char* letters : {"mq", "aq"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + letters + (form.empty() ? "" : ", " + form[0]));
            auto args = [&form](std::vector<std::string> words) {
                words.insert(words.begin(), form.begin(), form.end());
                return words;
            };
            Workspace w;
            w.archive("arc.lzh", {stored("a.txt", "kept a"), stored("f.dat", "old f"), stored("z.txt", "kept z")});
            Bytes before = read_file(w.at("arc.lzh"));
            w.file("f.dat", c.content);
            w.file("g.txt", "g");
            int fail_at = 6;
            int reads = 0;
            if (c.second_pass) {
                Workspace probe;
                probe.file("f.dat", c.content);
                probe.file("g.txt", "g");
                // The same files as the run below: one compressed ahead is read once.
                ASSERT_EQ(run_traced(probe, args({"aq", "arc.lzh", "f.dat", "g.txt"}), "f.dat", 0, &reads).exit_code, 0);
                ASSERT_GT(reads, 10);
                fail_at = reads - 2;
            }
            StraceRun run = run_traced(w, args({letters, "arc.lzh", "f.dat", "g.txt"}), "f.dat", fail_at, &reads);
            int exit_code = run.exit_code;
            const std::string& err = run.err;
            EXPECT_EQ(exit_code, 2) << err;
            EXPECT_GE(reads, fail_at) << "the failing read was reached";
            EXPECT_NE(err.find("f.dat - not archived, read failed: Input/output error"), std::string::npos) << err;
            ArchiveRead now = read_archive(read_file(w.at("arc.lzh")));
            EXPECT_EQ(now.fault, "");
            EXPECT_EQ(member_names(now), (std::vector<std::string>{"a.txt", "f.dat", "g.txt", "z.txt"}));
            ArchiveRead old = read_archive(before);
            ASSERT_EQ(now.members.size(), 4u);
            EXPECT_EQ(now.members[1].data, old.members[1].data) << "the old member is carried over as it was";
            EXPECT_EQ(now.members[1].dos_stamp, old.members[1].dos_stamp);
            EXPECT_TRUE(file_exists(w.at("f.dat"))) << "a refused file is never erased";
            EXPECT_EQ(file_exists(w.at("g.txt")), letters[0] != 'm');
        }
        }
    }
}

}  // namespace

// A read of the archive itself that fails is never taken for its end. Whichever read
// fails, the run either gets those bytes again (a seek of the C library may read a block
// and, when that fails, seek past it instead) and handles every member, or ends naming the
// archive with its reason and exit 1, leaving the archive as it was.
TEST(ReadErrors, AFailedReadOfTheArchiveEndsTheRunInsteadOfTheArchive) {
    if (!strace_works()) GTEST_SKIP() << "strace is not available here";
    const std::vector<std::string> names = {"a.txt", "b.txt", "c.txt"};
    Workspace maker;
    for (size_t i = 0; i < names.size(); ++i) maker.file(names[i], words(40000, (uint32_t)i + 7));
    ASSERT_EQ(maker.run({"aq", "arc.lzh", "a.txt", "b.txt", "c.txt"}).exit_code, 0);
    Bytes archive = read_file(maker.at("arc.lzh"));
    ASSERT_GT(archive.size(), 3u * 4096) << "headers in different blocks of the stream";
    const std::vector<std::vector<std::string>> commands = {
        {"l", "arc.lzh"}, {"t", "arc.lzh"}, {"x", "arc.lzh"}, {"a", "arc.lzh", "new.txt"}};
    for (const std::vector<std::string>& args : commands) {
        int reads = 0;
        {
            Workspace probe;
            write_file(probe.at("arc.lzh"), archive);
            probe.file("new.txt", "new");
            ASSERT_EQ(run_traced(probe, args, "arc.lzh", 0, &reads).exit_code, 0) << args[0];
        }
        for (int fail_at = 1; fail_at <= reads; ++fail_at) {
            SCOPED_TRACE(args[0] + ", read " + std::to_string(fail_at) + " of " + std::to_string(reads));
            Workspace w;
            write_file(w.at("arc.lzh"), archive);
            w.file("new.txt", "new");
            int traced_reads = 0;
            StraceRun run = run_traced(w, args, "arc.lzh", fail_at, &traced_reads);
            int exit_code = run.exit_code;
            const std::string& out = run.out;
            const std::string& err = run.err;
            Bytes now = read_file(w.at("arc.lzh"));
            if (exit_code == 1) {
                EXPECT_NE(err.find("arc.lzh: Input/output error"), std::string::npos) << err;
                EXPECT_EQ(now, archive);
                continue;
            }
            ASSERT_EQ(exit_code, 0) << err;
            for (const std::string& name : names) {
                if (args[0] == "l" || args[0] == "t") {
                    EXPECT_NE(out.find(name), std::string::npos) << out;
                } else if (args[0] == "x") {
                    EXPECT_EQ(read_file(w.at(name)), read_file(maker.at(name))) << name;
                }
            }
            if (args[0] == "a") {
                EXPECT_EQ(member_names(read_archive(now)),
                          (std::vector<std::string>{"a.txt", "b.txt", "c.txt", "new.txt"}));
            }
        }
    }
}
