// Sources that misbehave while they are added: one that cannot be opened or read, one
// that vanishes before its turn or gives way to a pipe or a device, one that shrinks, grows
// or is rewritten while it is compressed. A changed source is reported and not stored; no
// member is torn and nothing hangs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "archive_builder.h"
#include "fault_harness.h"

namespace {

using namespace testing_support;
using namespace fault;
namespace fs = std::filesystem;

Bytes old_archive() {
    std::vector<MemberPlan> members;
    for (const char* name : {"a.txt", "b.txt"}) members.push_back(stored_member(name, to_string(words(1500, name[0]))));
    return archive_bytes(members);
}

struct Scene {
    ScratchDir scratch;
    std::string dir;
    Scene() : dir(scratch / "work") {
        fs::create_directories(dir);
        write_file(dir + "/arc.lzh", old_archive());
    }
};

// ---------------------------------------------------------------------------------------
// Sources that cannot be read at all.

struct UnreadableCase {
    const char* label;
    // Makes the source in dir and returns its argument ("" when this host cannot).
    std::function<std::string(const std::string& dir)> make;
};

std::vector<UnreadableCase> unreadable_cases() {
    return {
        // A socket: it has a status, but no open succeeds.
        {"Socket",
         [](const std::string& dir) {
             int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             struct sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::string path = dir + "/sock";
             if (path.size() >= sizeof address.sun_path) return std::string();
             std::strcpy(address.sun_path, path.c_str());
             bool bound = ::bind(fd, (struct sockaddr*)&address, sizeof address) == 0;
             ::close(fd);
             return bound ? std::string("sock") : std::string();
         }},
        // A pipe without a writer: opening it for reading would wait forever.
        {"PipeWithoutWriter",
         [](const std::string& dir) { return ::mkfifo((dir + "/fifo").c_str(), 0644) == 0 ? "fifo" : ""; }},
    };
}

void PrintTo(const UnreadableCase& c, std::ostream* os) {
    *os << c.label;
}

class UnreadableSourceTest : public testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableSourceTest, IsReportedAndNothingElseIsLost) {
    Scene scene;
    std::string source = GetParam().make(scene.dir);
    if (source.empty()) GTEST_SKIP() << "this host has no such source";
    write_file(scene.dir + "/z.txt", words(2000, 9));
    Before before = remember(scene.dir, "arc.lzh");
    Running run = start_pemrix({"a", "arc.lzh", source, "z.txt"}, {scene.dir});
    RunResult r = finish(run, 30);
    ASSERT_NE(r.exit_code, 137) << "the rewrite did not end by itself";
    std::string name = source.substr(source.rfind('/') + 1);
    EXPECT_NE(r.err.find(name), std::string::npos) << "the source was not named: " << r.err;
    std::string faults;
    // Reported and ended (the old archive stays), or reported and passed over.
    Outcome outcome = judge(before, {"a.txt", "b.txt", "z.txt"}, &faults);
    EXPECT_EQ(faults, "") << r.err;
    EXPECT_EQ(outcome, r.exit_code == 2 ? Outcome::NEW : Outcome::OLD) << "exit " << r.exit_code << ": " << r.err;
}

INSTANTIATE_TEST_SUITE_P(Sources, UnreadableSourceTest, testing::ValuesIn(unreadable_cases()),
                         [](const testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// A source that vanishes while an earlier one is compressed.

struct VanishCase {
    const char* label;
    std::string big;    // compressed first
    std::string small;  // removed meanwhile
    std::vector<std::string> args;
    std::vector<std::string> names;  // members of the new archive
};

void PrintTo(const VanishCase& c, std::ostream* os) {
    *os << c.label;
}

class VanishedSourceTest : public testing::TestWithParam<VanishCase> {};

TEST_P(VanishedSourceTest, IsReportedAndTheRestIsAdded) {
    const VanishCase& c = GetParam();
    Scene scene;
    fs::create_directories(scene.dir + "/dir");
    write_file(scene.dir + "/" + c.big, words(1 << 20, 1));
    write_file(scene.dir + "/" + c.small, words(3000, 2));
    Before before = remember(scene.dir, "arc.lzh");
    Watch watch;
    watch.add(scene.dir + "/" + c.big, IN_ACCESS);
    Running run = start_pemrix(c.args, {scene.dir});
    bool reached = wait_for(run, watch, [](const std::string&, unsigned mask) { return (mask & IN_ACCESS) != 0; });
    if (reached) {
        ::kill(run.pid, SIGSTOP);
        fs::remove(scene.dir + "/" + c.small);
        ::kill(run.pid, SIGCONT);
    }
    RunResult r = finish(run);
    ASSERT_TRUE(reached) << "the big source was never read: " << r.err;
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find("small.txt"), std::string::npos) << "the vanished source was not reported: " << r.err;
    std::string faults;
    EXPECT_EQ(judge(before, c.names, &faults), Outcome::NEW);
    EXPECT_EQ(faults, "");
}

INSTANTIATE_TEST_SUITE_P(
    Sources, VanishedSourceTest,
    testing::Values(VanishCase{"NamedArgument", "big.txt", "small.txt", {"a", "arc.lzh", "big.txt", "small.txt"},
                               {"a.txt", "b.txt", "big.txt"}}),
    [](const testing::TestParamInfo<VanishCase>& info) { return std::string(info.param.label); });

// A source that a worker has read, then replaced by another file of the same size and the
// same time (a copy that keeps the times, renamed over it) before the merge comes to it:
// the member holds what the name stands for at its turn, not what the worker read.
TEST(ReplacedAfterItWasRead, TheMemberHoldsTheFileTheNameStandsFor) {
    Scene scene;
    const Bytes first = words(3000, 2);
    Bytes second = first;
    for (size_t i = 0; i < second.size(); i += 7) second[i] = (uint8_t)'#';
    write_file(scene.dir + "/big.txt", words(1 << 20, 1));
    write_file(scene.dir + "/small.txt", first);
    struct stat seen;
    ASSERT_EQ(::stat((scene.dir + "/small.txt").c_str(), &seen), 0);
    Watch watch;
    watch.add(scene.dir + "/small.txt", IN_ACCESS);
    RunOptions options{scene.dir};
    options.env = {"PEMRIX_THREADS=4"};
    Running run = start_pemrix({"aq", "arc.lzh", "big.txt", "small.txt"}, options);
    // Read by a worker while the merge still waits for big.txt, which comes first.
    bool reached = wait_for(run, watch, [](const std::string&, unsigned mask) { return (mask & IN_ACCESS) != 0; });
    if (reached) {
        ::kill(run.pid, SIGSTOP);
        std::string replacement = scene.dir + "/small.new";
        write_file(replacement, second);
        const struct timespec times[2] = {seen.st_atim, seen.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), times, 0), 0);
        fs::rename(replacement, scene.dir + "/small.txt");
        ::kill(run.pid, SIGCONT);
    }
    RunResult r = finish(run);
    ASSERT_TRUE(reached) << "small.txt was never read: " << r.err;
    EXPECT_EQ(r.exit_code, 0) << r.err;
    bool found = false;
    Bytes stored = extracted_member(scene.scratch.path, scene.dir + "/arc.lzh", "small.txt", &found);
    ASSERT_TRUE(found);
    EXPECT_TRUE(stored == second) << "the member holds the file the worker read, which is no longer there";
}

// ---------------------------------------------------------------------------------------
// A source that changes while it is compressed: reported, and not stored at all (under m
// not erased either); the archive keeps its other members whole.

struct ChangeCase {
    const char* label;
    const char* letters;    // "a" or "m"
    size_t size;
    bool incompressible;    // noise, which the program stores after trying to compress it
    long long resize_to;    // >= 0: cut or extended by a hole to this size once it is being read
    bool grow;              // a writer process keeps appending from that moment on
    bool rewrite_in_place;  // its first bytes are written again: same size, a new time
};

void PrintTo(const ChangeCase& c, std::ostream* os) {
    *os << c.label;
}

class ChangingSourceTest : public testing::TestWithParam<ChangeCase> {};

// A process that appends to path, 16 KiB a millisecond for a while (or until killed).
pid_t start_writer(const std::string& path) {
    pid_t child = ::fork();
    if (child == 0) {
        Bytes more = words(16 << 10, 77);
        for (int i = 0; i < 200; ++i) {
            std::ofstream out(path, std::ios::binary | std::ios::app);
            out.write(reinterpret_cast<const char*>(more.data()), (std::streamsize)more.size());
            out.close();
            ::usleep(1000);
        }
        ::_exit(0);
    }
    return child;
}

TEST_P(ChangingSourceTest, IsReportedAndNotStored) {
    const ChangeCase& c = GetParam();
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        Scene scene;
        std::string path = scene.dir + "/src.dat";
        const Bytes content = c.incompressible ? noise(c.size, 5) : words(c.size, 4);
        write_file(path, content);
        Watch watch;
        watch.add(path, IN_ACCESS);
        RunOptions options{scene.dir};
        options.env = {std::string("PEMRIX_THREADS=") + threads};
        Running run = start_pemrix({c.letters, "arc.lzh", "src.dat"}, options);
        bool reached = wait_for(run, watch, [](const std::string&, unsigned mask) { return (mask & IN_ACCESS) != 0; });
        pid_t writer = -1;
        if (reached) {
            ::kill(run.pid, SIGSTOP);
            if (c.resize_to >= 0) fs::resize_file(path, (uintmax_t)c.resize_to);
            if (c.grow) writer = start_writer(path);
            if (c.rewrite_in_place) {
                std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
                out.write(reinterpret_cast<const char*>(content.data()), 4096);
            }
            ::kill(run.pid, SIGCONT);
        }
        RunResult r = finish(run);
        if (writer > 0) {
            ::kill(writer, SIGKILL);
            ::waitpid(writer, nullptr, 0);
        }
        ASSERT_TRUE(reached) << "the source was never read: " << r.err;
        ASSERT_NE(r.exit_code, 137) << "the run did not end by itself";
        EXPECT_EQ(r.exit_code, 2) << r.err;
        EXPECT_NE(r.err.find("pemrix Error: src.dat - changed while being archived\n"), std::string::npos) << r.err;
        EXPECT_EQ(member_names(read_file(scene.dir + "/arc.lzh")), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(test_faults(scene.dir, "arc.lzh"), "");
        EXPECT_TRUE(fs::exists(path)) << "a changed source was erased";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ChangingSourceTest,
    testing::Values(ChangeCase{"ShrunkWhileCompressed", "a", 2 << 20, false, 256 << 10, false, false},
                    ChangeCase{"ShrunkWhileCompressedIncompressible", "a", 1 << 20, true, 256 << 10, false, false},
                    ChangeCase{"GrowingWhileCompressed", "a", 1 << 20, false, -1, true, false},
                    ChangeCase{"GrowingWhileCompressedIncompressible", "a", 1 << 20, true, -1, true, false},
                    ChangeCase{"RewrittenInPlaceWhileCompressed", "a", 2 << 20, false, -1, false, true},
                    // Read past the size it was gathered with, a tebibyte of zeros would keep
                    // the run busy for hours.
                    ChangeCase{"ExtendedByAHugeHoleWhileCompressed", "a", 2 << 20, false, 1LL << 40, false, false},
                    ChangeCase{"ShrunkWhileMoved", "m", 2 << 20, false, 256 << 10, false, false},
                    ChangeCase{"GrowingWhileMoved", "m", 1 << 20, true, -1, true, false}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

// ---------------------------------------------------------------------------------------
// A file that, after the files were gathered, gives way to something that is not a regular
// file: a pipe without a writer (whose open would wait for ever) or a link to a device that
// never ends. It is reported and the run ends by itself, with every other file added.

struct ReplacedCase {
    const char* label;
    std::function<void(const std::string& path)> replace;
};

void PrintTo(const ReplacedCase& c, std::ostream* os) {
    *os << c.label;
}

class ReplacedSourceTest : public testing::TestWithParam<ReplacedCase> {};

TEST_P(ReplacedSourceTest, IsRefusedWithoutWaitingOrReadingForEver) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        Scene scene;
        // big.txt is compressed first; small.txt is replaced meanwhile.
        write_file(scene.dir + "/big.txt", words(1 << 20, 1));
        write_file(scene.dir + "/small.txt", words(3000, 2));
        Watch watch;
        watch.add(scene.dir + "/big.txt", IN_ACCESS);
        RunOptions options{scene.dir};
        options.env = {std::string("PEMRIX_THREADS=") + threads};
        Running run = start_pemrix({"m", "arc.lzh", "big.txt", "small.txt"}, options);
        bool reached = wait_for(run, watch, [](const std::string&, unsigned mask) { return (mask & IN_ACCESS) != 0; });
        if (reached) {
            ::kill(run.pid, SIGSTOP);
            fs::remove(scene.dir + "/small.txt");
            GetParam().replace(scene.dir + "/small.txt");
            ::kill(run.pid, SIGCONT);
        }
        RunResult r = finish(run, 30);
        ASSERT_TRUE(reached) << "the big source was never read: " << r.err;
        ASSERT_NE(r.exit_code, 137) << "the run did not end by itself";
        EXPECT_EQ(r.exit_code, 2) << r.err;
        std::vector<std::string> names = member_names(read_file(scene.dir + "/arc.lzh"));
        if (std::string(threads) == "1") {
            EXPECT_NE(r.err.find("pemrix Error: small.txt - not a regular file\n"), std::string::npos) << r.err;
            EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "big.txt"}));
        } else {
            // A worker may have read the whole file before it was replaced: then that is
            // what is stored.
            EXPECT_NE(r.err.find("small.txt"), std::string::npos) << r.err;
            EXPECT_TRUE(names == (std::vector<std::string>{"a.txt", "b.txt", "big.txt"}) ||
                        names == (std::vector<std::string>{"a.txt", "b.txt", "big.txt", "small.txt"}))
                << testing::PrintToString(names);
        }
        EXPECT_EQ(test_faults(scene.dir, "arc.lzh"), "");
        EXPECT_FALSE(fs::exists(scene.dir + "/big.txt"));
        EXPECT_TRUE(fs::exists(fs::symlink_status(scene.dir + "/small.txt"))) << "the replacement was erased";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ReplacedSourceTest,
    testing::Values(ReplacedCase{"ByAPipe", [](const std::string& path) { ::mkfifo(path.c_str(), 0644); }},
                    ReplacedCase{"ByALinkToADevice",
                                 [](const std::string& path) { fs::create_symlink("/dev/zero", path); }}),
    [](const testing::TestParamInfo<ReplacedCase>& info) { return std::string(info.param.label); });

}  // namespace
