// How a rewrite meets the world around it: a reader of its output that has gone, another
// writer of the same archive, an archive named through a symbolic link.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

const std::string WAITING = "pemrix arc.lzh: waiting for another run that is changing it\n";


// Another process's lock, as a writer holds it: on the archive, or on its directory while
// the archive does not exist yet.
struct HeldLock {
    int fd = -1;
    explicit HeldLock(const std::string& path) {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0 && ::flock(fd, LOCK_EX) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    void release() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    ~HeldLock() { release(); }
};

TEST(RewriteCommit, AClosedStandardOutputNeverStopsARewrite) {
    for (bool other_fs : {false, true}) {
        SCOPED_TRACE(other_fs ? "TMP on another file system" : "TMP beside the archive");
        Workspace w;
        w.archive("x.lzh", {stored("a.txt", "kept")});
        Bytes previous = read_file(w.at("x.lzh"));
        w.file("g", words(200000));
        RunOptions o = w.options();
        std::unique_ptr<ScratchDir> shm;
        if (other_fs) {
            ::setenv("TMPDIR", "/dev/shm", 1);
            shm = std::make_unique<ScratchDir>();
            ::unsetenv("TMPDIR");
            o.env = {"TMP=" + shm->path};
        }
        // Not quiet: the progress lines meet the closed pipe.
        Running run = start_pemrix({"a", "x.lzh", "g"}, o);
        ::close(run.out_fd);
        run.out_fd = -1;
        RunResult r = finish(run);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(member_names(read_archive(read_file(w.at("x.lzh")))), (std::vector<std::string>{"a.txt", "g"}));
        EXPECT_EQ(read_file(w.at("x.bak")), previous);
        EXPECT_EQ(fault::test_faults(w.work, "x.lzh"), "");
    }
}

// Both writers wait while the lock is held elsewhere, each says so once, and both their
// members are in the archive afterwards; a reader does not wait.
TEST(RewriteCommit, ASecondWriterWaitsAndBothMembersArePresent) {
    for (bool existed : {true, false}) {
        SCOPED_TRACE(existed ? "an archive" : "a new archive");
        Workspace w;
        std::vector<std::string> expected = {"f1.txt", "f2.txt"};
        if (existed) {
            w.archive("arc.lzh", {stored("a.txt", "kept")});
            expected.insert(expected.begin(), "a.txt");
        }
        w.file("f1.txt", words(300000, 1));
        w.file("f2.txt", words(300000, 2));
        HeldLock held(existed ? w.at("arc.lzh") : w.work);
        ASSERT_GE(held.fd, 0);
        if (existed) {
            RunResult listed = w.run({"lq", "arc.lzh"});
            EXPECT_EQ(listed.exit_code, 0) << listed.err;
        }
        Running first = start_pemrix({"aq", "arc.lzh", "f1.txt"}, w.options());
        Running second = start_pemrix({"aq", "arc.lzh", "f2.txt"}, w.options());
        bool both_wait = fault::wait_until(first, [&]() {
            testing_support::pump_output(second, 0);
            return first.err.find(WAITING) != std::string::npos && second.err.find(WAITING) != std::string::npos;
        });
        held.release();
        RunResult a = finish(first);
        RunResult b = finish(second);
        EXPECT_TRUE(both_wait) << a.err << b.err;
        EXPECT_EQ(a.exit_code, 0) << a.err;
        EXPECT_EQ(b.exit_code, 0) << b.err;
        // One of them may wait a second time, for the other: it says so only once.
        EXPECT_EQ(a.err, WAITING);
        EXPECT_EQ(b.err, WAITING);
        EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), expected);
        EXPECT_EQ(fault::test_faults(w.work, "arc.lzh"), "");
    }
}

TEST(RewriteCommit, WritersStartedTogetherBothGetTheirMembersIn) {
    for (int trial = 0; trial < 4; ++trial) {
        Workspace w;
        w.archive("arc.lzh", {stored("a.txt", "kept")});
        w.file("f1.txt", words(400000, 1));
        w.file("f2.txt", words(400000, 2));
        Running first = start_pemrix({"aq", "arc.lzh", "f1.txt"}, w.options());
        Running second = start_pemrix({"aq", "arc.lzh", "f2.txt"}, w.options());
        RunResult a = finish(first);
        RunResult b = finish(second);
        EXPECT_EQ(a.exit_code, 0) << a.err;
        EXPECT_EQ(b.exit_code, 0) << b.err;
        EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))),
                  (std::vector<std::string>{"a.txt", "f1.txt", "f2.txt"}))
            << "trial " << trial;
    }
}

TEST(RewriteCommit, AWriterGivesUpAfterTheTimeout) {
    Workspace w;
    w.archive("arc.lzh", {stored("a.txt", "kept")});
    w.file("arc.bak", "an older backup");
    Bytes previous = read_file(w.at("arc.lzh"));
    w.file("b.txt", "b");
    HeldLock held(w.at("arc.lzh"));
    ASSERT_GE(held.fd, 0);
    auto start = std::chrono::steady_clock::now();
    RunResult r = w.run({"aq", "arc.lzh", "b.txt"}, {"PEMRIX_LOCK_TIMEOUT=1"});
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, WAITING + "pemrix Error: arc.lzh - another run is still changing it after 1 second\n");
    EXPECT_GE(seconds, 1.0);
    EXPECT_LT(seconds, 10.0);
    EXPECT_EQ(read_file(w.at("arc.lzh")), previous);
    EXPECT_EQ(to_string(read_file(w.at("arc.bak"))), "an older backup");
    EXPECT_EQ(entries(w.work), (std::vector<std::string>{"arc.bak", "arc.lzh", "b.txt"}));
    EXPECT_EQ(entries(w.tmp), std::vector<std::string>{});
}

// A timeout too large for the program's count waits instead of giving up at once.
TEST(RewriteCommit, AHugeTimeoutStillWaits) {
    Workspace w;
    w.archive("arc.lzh", {stored("a.txt", "kept")});
    w.file("b.txt", "b");
    HeldLock held(w.at("arc.lzh"));
    ASSERT_GE(held.fd, 0);
    RunOptions o = w.options();
    o.env.push_back("PEMRIX_LOCK_TIMEOUT=99999999999999999999");
    Running run = start_pemrix({"aq", "arc.lzh", "b.txt"}, o);
    bool waits = fault::wait_until(run, [&]() { return run.err.find(WAITING) != std::string::npos; });
    held.release();
    RunResult r = finish(run);
    EXPECT_TRUE(waits) << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, WAITING);
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"a.txt", "b.txt"}));
}

// A pipe or a device under the archive's name is refused before it is opened: a pipe would
// keep the run waiting for a writer, and the new archive would take a device's place.
TEST(RewriteCommit, AnArchiveNameThatIsNoRegularFileIsRefused) {
    struct Case {
        const char* label;
        mode_t type;
        const char* argument;  // the name given; the node is arc.lzh
        const char* letters;
        const char* named;     // in the message
    };
    for (const Case& c : {Case{"pipe", S_IFIFO, "arc.lzh", "aq", "arc.lzh"},
                          Case{"pipe by completion", S_IFIFO, "arc", "dq", "arc.lzh"},
                          Case{"device", S_IFCHR, "arc.lzh", "aq", "arc.lzh"},
                          Case{"device through a link", S_IFCHR, "link.lzh", "aq", "link.lzh"}}) {
        SCOPED_TRACE(c.label);
        Workspace w;
        w.file("b.txt", "b");
        if (::mknod(w.at("arc.lzh").c_str(), c.type | 0644, c.type == S_IFCHR ? makedev(1, 3) : 0) != 0) {
            std::printf("skipped %s: mknod is not allowed here\n", c.label);
            continue;
        }
        ASSERT_EQ(::symlink("arc.lzh", w.at("link.lzh").c_str()), 0);
        RunOptions o = w.options();
        o.timeout_seconds = 20;
        RunResult r = w.run_with({c.letters, c.argument, "b.txt"}, o);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(r.err, std::string("pemrix Error: ") + c.named + " - not a regular file: not changed\n");
        struct stat st;
        ASSERT_EQ(::lstat(w.at("arc.lzh").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        EXPECT_EQ(entries(w.work), (std::vector<std::string>{"arc.lzh", "b.txt", "link.lzh"}));
        EXPECT_EQ(entries(w.tmp), std::vector<std::string>{});
    }
}

// The link stays a link to the same target; the target holds the new archive and the
// backup lies beside it.
TEST(RewriteCommit, AnArchiveNamedThroughALinkIsRewrittenAtItsTarget) {
    struct Case {
        const char* label;
        bool target_exists;
        std::vector<std::string> chain;  // links, each to the next; the last to real/arc.lzh
    };
    for (const Case& c : {Case{"one link", true, {"link.lzh"}}, Case{"two links", true, {"first.lzh", "link.lzh"}},
                          Case{"dangling link", false, {"link.lzh"}}}) {
        SCOPED_TRACE(c.label);
        Workspace w;
        w.directory("real");
        std::vector<std::string> expected = {"b.txt"};
        Bytes previous;
        if (c.target_exists) {
            w.archive("real/arc.lzh", {stored("a.txt", "kept")});
            previous = read_file(w.at("real/arc.lzh"));
            expected.insert(expected.begin(), "a.txt");
        }
        for (size_t i = 0; i < c.chain.size(); ++i) {
            std::string to = i + 1 < c.chain.size() ? c.chain[i + 1] : "real/arc.lzh";
            ASSERT_EQ(::symlink(to.c_str(), w.at(c.chain[i]).c_str()), 0);
        }
        w.file("b.txt", "b");
        RunResult r = w.run({"aq", c.chain[0], "b.txt"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        for (size_t i = 0; i < c.chain.size(); ++i) {
            char target[256] = {};
            EXPECT_GT(::readlink(w.at(c.chain[i]).c_str(), target, sizeof target - 1), 0) << c.chain[i];
            EXPECT_EQ(std::string(target), i + 1 < c.chain.size() ? c.chain[i + 1] : "real/arc.lzh");
        }
        EXPECT_EQ(member_names(read_archive(read_file(w.at("real/arc.lzh")))), expected);
        if (c.target_exists) {
            EXPECT_EQ(read_file(w.at("real/arc.bak")), previous);
            EXPECT_EQ(entries(w.at("real")), (std::vector<std::string>{"arc.bak", "arc.lzh"}));
        } else {
            EXPECT_EQ(entries(w.at("real")), std::vector<std::string>{"arc.lzh"});
        }
        std::vector<std::string> here = c.chain;
        here.push_back("b.txt");
        here.push_back("real");
        std::sort(here.begin(), here.end());
        EXPECT_EQ(entries(w.work), here) << "no backup or temporary file beside the link";
    }
}

}  // namespace
