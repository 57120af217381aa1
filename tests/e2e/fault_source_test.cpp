// Sources that misbehave while they are added: one that cannot be opened or read, one
// that vanishes before its turn, one that shrinks or grows while it is compressed. A
// changed source is either stored consistently (its header agrees with its data) or
// reported with the old archive left in place; nothing hangs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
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

// ---------------------------------------------------------------------------------------
// A source whose size changes while it is compressed.

struct ChangeCase {
    const char* label;
    size_t size;
    bool incompressible;  // noise, which the program stores after trying to compress it
    unsigned when;          // IN_OPEN: before the first read; IN_ACCESS: after it
    long long shrink_to;    // >= 0: truncated to this size at that moment
    bool grow;              // a writer process keeps appending from that moment on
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

TEST_P(ChangingSourceTest, IsStoredConsistentlyOrReported) {
    const ChangeCase& c = GetParam();
    Scene scene;
    std::string path = scene.dir + "/src.dat";
    const Bytes content = c.incompressible ? noise(c.size, 5) : words(c.size, 4);
    write_file(path, content);
    Before before = remember(scene.dir, "arc.lzh");
    Watch watch;
    watch.add(path, c.when);
    Running run = start_pemrix({"a", "arc.lzh", "src.dat"}, {scene.dir});
    unsigned when = c.when;
    bool reached = wait_for(run, watch, [when](const std::string&, unsigned mask) { return (mask & when) != 0; });
    pid_t writer = -1;
    if (reached) {
        ::kill(run.pid, SIGSTOP);
        if (c.shrink_to >= 0) fs::resize_file(path, (uintmax_t)c.shrink_to);
        if (c.grow) writer = start_writer(path);
        ::kill(run.pid, SIGCONT);
    }
    RunResult r = finish(run);
    if (writer > 0) {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    }
    ASSERT_TRUE(reached) << "the source was never read: " << r.err;
    ASSERT_TRUE(r.exit_code >= 0 && r.exit_code <= 2) << r.err;
    std::string faults;
    if (r.exit_code == 1) {
        // Reported: the old archive stays.
        EXPECT_EQ(judge(before, {}, &faults), Outcome::OLD) << r.err;
        EXPECT_EQ(faults, "");
        return;
    }
    if (r.exit_code == 2) {
        // Seen to change while it was read: not archived at all; the archive keeps the other
        // members whole.
        EXPECT_NE(r.err.find("src.dat - not archived"), std::string::npos) << r.err;
        EXPECT_EQ(member_names(read_file(scene.dir + "/arc.lzh")), (std::vector<std::string>{"a.txt", "b.txt"}));
        EXPECT_EQ(test_faults(scene.dir, "arc.lzh"), "");
        return;
    }
    EXPECT_EQ(judge(before, {"a.txt", "b.txt", "src.dat"}, &faults), Outcome::NEW) << r.err;
    EXPECT_EQ(faults, "");
    // The member holds what the file held: a prefix of the data as it was or became.
    Bytes now = read_file(path);
    const Bytes& longest = now.size() > content.size() ? now : content;
    testing_support::ArchiveMember member{};
    for (const auto& m : read_archive(read_file(scene.dir + "/arc.lzh")).members) {
        if (m.name == "src.dat") member = m;
    }
    bool found = false;
    Bytes data = extracted_member(scene.scratch.path, scene.dir + "/arc.lzh", "src.dat", &found);
    ASSERT_TRUE(found) << "the member does not extract";
    EXPECT_EQ((int64_t)data.size(), (int64_t)member.original_size);
    ASSERT_LE(data.size(), longest.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), longest.begin())) << "the member holds other data";
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ChangingSourceTest,
    testing::Values(ChangeCase{"ShrunkWhileCompressed", 2 << 20, false, IN_ACCESS, 256 << 10, false},
                    ChangeCase{"ShrunkWhileCompressedIncompressible", 1 << 20, true, IN_ACCESS, 256 << 10, false},
                    ChangeCase{"GrowingWhileCompressed", 1 << 20, false, IN_ACCESS, -1, true},
                    ChangeCase{"GrowingWhileCompressedIncompressible", 1 << 20, true, IN_ACCESS, -1, true}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.label); });

}  // namespace
