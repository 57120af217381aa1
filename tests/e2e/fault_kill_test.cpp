// A rewrite killed (SIGKILL, nothing runs after it) on the way into its system calls: at
// every call that gives, replaces or removes a name or syncs, just after each, and at a few
// random others, with TMP beside the archive, on the same and on another file system.
// Whatever the point, the archive's name holds the old archive or the complete new one,
// the backup is the earlier one or the old archive, and at most one recognisable
// temporary name is left, beside the archive, by a kill at a naming step. Where files
// cannot be made without a name, the temporary files a kill leaves are recognisable.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "fault_harness.h"

namespace {

using namespace testing_support;
using namespace fault;
namespace fs = std::filesystem;

struct KillScene {
    const char* label;
    const char* tmp;     // "" beside the archive, "same" or "other" file system
    bool named = false;  // no files without a name: the temporary files have names throughout
};

void PrintTo(const KillScene& s, std::ostream* os) {
    *os << s.label;
}

const Bytes& old_archive() {
    static const Bytes archive = stored_archive({{"a.bin", noise(200000, 7)}, {"b.txt", words(3000, 8)}});
    return archive;
}
const Bytes EARLIER_BACKUP = to_bytes("a backup from an earlier run");
const std::vector<std::string> NEW_NAMES = {"a.bin", "b.txt", "c.txt"};

struct Stage {
    ScratchDir scratch;
    std::string dir = scratch / "work";
    std::string tmp;
    std::unique_ptr<ScratchDir> other;
    RunOptions how;
    bool ready = true;

    explicit Stage(const KillScene& scene) {
        fs::create_directories(dir);
        if (std::string(scene.tmp) == "same") {
            tmp = scratch / "tmp";
            fs::create_directories(tmp);
        } else if (std::string(scene.tmp) == "other") {
            struct stat a, b;
            if (::stat("/dev/shm", &b) != 0 || ::stat(dir.c_str(), &a) != 0 || a.st_dev == b.st_dev) ready = false;
            ::setenv("TMPDIR", "/dev/shm", 1);
            other = std::make_unique<ScratchDir>();
            ::unsetenv("TMPDIR");
            tmp = other->path;
        }
        how.directory = dir;
        if (!tmp.empty()) how.env.push_back("TMP=" + tmp);
        if (scene.named) how.before_exec = refuse_unnamed_files;
    }
    void reset() const {
        for (const auto& entry : fs::directory_iterator(dir)) fs::remove_all(entry.path());
        if (!tmp.empty()) {
            for (const auto& entry : fs::directory_iterator(tmp)) fs::remove_all(entry.path());
        }
        write_file(dir + "/arc.lzh", old_archive());
        write_file(dir + "/arc.bak", EARLIER_BACKUP);
        write_file(dir + "/c.txt", words(40000, 9));
    }
};

std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    if (dir.empty()) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What a kill left, judged; "" when it is sound. leftovers: the temporary names found.
std::string judge_kill(const Stage& stage, bool* is_new, int* leftovers) {
    std::string faults;
    *is_new = false;
    *leftovers = 0;
    std::string archive = stage.dir + "/arc.lzh";
    if (!fs::exists(archive)) return "the archive is gone";
    Bytes now = read_file(archive);
    if (now != old_archive()) {
        std::string damage = read_archive(now).fault;
        if (damage.empty()) damage = test_faults(stage.dir, "arc.lzh");
        if (damage.empty() && member_names(now) != NEW_NAMES) damage = "other members";
        if (!damage.empty()) return "neither the old archive nor a complete new one: " + damage;
        *is_new = true;
    }
    Bytes backup = read_file(stage.dir + "/arc.bak");
    if (*is_new ? backup != old_archive() : backup != EARLIER_BACKUP && backup != old_archive()) {
        faults += "the backup is neither the earlier one nor the old archive; ";
    }
    for (const std::string& name : names_in(stage.dir)) {
        if (name == "arc.lzh" || name == "arc.bak" || name == "c.txt") continue;
        if (name.size() == 8 && name.compare(0, 2, "lh") == 0) ++*leftovers;
        else faults += "unexpected file " + name + "; ";
    }
    for (const std::string& name : names_in(stage.tmp)) {
        if (name.size() == 8 && name.compare(0, 2, "lh") == 0) ++*leftovers;
        else faults += "unexpected file in TMP: " + name + "; ";
    }
    return faults;
}

class KillTest : public testing::TestWithParam<KillScene> {};

TEST_P(KillTest, TheArchivesNameAlwaysHoldsACompleteArchive) {
    Stage stage(GetParam());
    if (!stage.ready) GTEST_SKIP() << "no second file system at /dev/shm";
    const std::vector<std::string> args = {"aq", "arc.lzh", "c.txt"};
    stage.reset();
    TracedRun whole = run_traced(args, stage.how, TracePoint{});
    if (!whole.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_EQ(whole.result.exit_code, 0) << whole.result.err;
    ASSERT_GT(whole.calls, 0) << "the archive was never opened";
    bool is_new = false;
    int leftovers = 0;
    ASSERT_EQ(judge_kill(stage, &is_new, &leftovers), "");
    ASSERT_TRUE(is_new);
    ASSERT_EQ(leftovers, 0);

    // Every naming step and the call right after it, and twelve random points.
    std::set<long> points;
    std::set<long> at_naming;
    for (long call : whole.naming) {
        points.insert(call);
        points.insert(call + 1);
        at_naming.insert(call);
    }
    std::mt19937 random(11);
    for (int i = 0; i < 12; ++i) points.insert(1 + (long)(random() % (unsigned long)whole.calls));
    int old_kept = 0, new_found = 0, left = 0;
    for (long point : points) {
        SCOPED_TRACE("killed at call " + std::to_string(point) + " of " + std::to_string(whole.calls));
        stage.reset();
        TracedRun run = run_traced(args, stage.how, TracePoint{point});
        ASSERT_TRUE(run.signalled || point > run.calls) << run.result.err;
        EXPECT_EQ(judge_kill(stage, &is_new, &leftovers), "");
        if (GetParam().named) {
            // The temporary archive (or its copy) and the backup's second name at most.
            EXPECT_LE(leftovers, 3);
        } else if (leftovers > 0) {
            EXPECT_EQ(leftovers, 1);
            EXPECT_TRUE(at_naming.count(point) > 0) << "a temporary name left by a kill off the naming steps";
        }
        (is_new ? new_found : old_kept)++;
        left += leftovers;
    }
    std::printf("%s: %zu kills over %ld calls: %d old, %d new, %d temporary names left\n", GetParam().label,
                points.size(), whole.calls, old_kept, new_found, left);
    EXPECT_GT(old_kept, 0);
    EXPECT_GT(new_found, 0);
}

// The moment between the backup and the rename that puts the new archive in place: the
// archive is the old one, its backup too, and the complete new archive waits under a
// temporary name beside it.
TEST_P(KillTest, AKillBetweenBackupAndRenameLeavesTheOldArchive) {
    Stage stage(GetParam());
    if (!stage.ready) GTEST_SKIP() << "no second file system at /dev/shm";
    stage.reset();
    TracedRun run = run_traced({"aq", "arc.lzh", "c.txt"}, stage.how, TracePoint{0, "arc.lzh"});
    if (!run.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(run.signalled) << "no rename to the archive's name: " << run.result.err;
    EXPECT_EQ(read_file(stage.dir + "/arc.lzh"), old_archive());
    EXPECT_EQ(read_file(stage.dir + "/arc.bak"), old_archive());
    // The new archive under a temporary name beside the archive, the only file left.
    std::vector<std::string> temps = temp_files_in(stage.dir);
    ASSERT_EQ(temps.size(), 1u);
    EXPECT_EQ(member_names(read_file(stage.dir + "/" + temps[0])), NEW_NAMES);
    EXPECT_EQ(names_in(stage.tmp), std::vector<std::string>{});
}

// The new archive reaches the disk before any name changes: killed on the way into the
// first sync, the run leaves the archive and the earlier backup as they were.
TEST_P(KillTest, TheNewArchiveIsSyncedBeforeTheArchiveOrItsBackupChanges) {
    Stage stage(GetParam());
    if (!stage.ready) GTEST_SKIP() << "no second file system at /dev/shm";
    stage.reset();
    TracedRun run = run_traced({"aq", "arc.lzh", "c.txt"}, stage.how, TracePoint{0, "", SYS_fsync, 1});
    if (!run.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(run.signalled) << "the run never synced: " << run.result.err;
    EXPECT_TRUE(read_file(stage.dir + "/arc.lzh") == old_archive()) << "the archive changed before the sync";
    EXPECT_TRUE(read_file(stage.dir + "/arc.bak") == EARLIER_BACKUP) << "the backup changed before the sync";
}

// An interruption that arrives while the backup is made waits until the new archive has
// its name: the backup never holds the old archive while the archive's name holds it too.
TEST_P(KillTest, AnInterruptDuringTheBackupWaitsForTheNewArchivesName) {
    Stage stage(GetParam());
    if (!stage.ready) GTEST_SKIP() << "no second file system at /dev/shm";
    stage.reset();
    TracedRun run = run_traced({"aq", "arc.lzh", "c.txt"}, stage.how, TracePoint{0, "arc.bak", -1, 1, SIGINT});
    if (!run.traced) GTEST_SKIP() << "ptrace is not allowed here";
    ASSERT_TRUE(run.signalled) << "no rename to the backup's name: " << run.result.err;
    EXPECT_NE(run.result.err.find("Interrupt."), std::string::npos) << run.result.err;
    bool is_new = false;
    int leftovers = 0;
    EXPECT_EQ(judge_kill(stage, &is_new, &leftovers), "");
    EXPECT_TRUE(is_new) << "the interruption came between the backup and the new archive's name";
    EXPECT_TRUE(read_file(stage.dir + "/arc.bak") == old_archive()) << "the backup is not the old archive";
    EXPECT_EQ(leftovers, 0);
}

INSTANTIATE_TEST_SUITE_P(Tmp, KillTest,
                         testing::Values(KillScene{"BesideTheArchive", ""}, KillScene{"SameFileSystem", "same"},
                                         KillScene{"OtherFileSystem", "other"},
                                         KillScene{"NamedBesideTheArchive", "", true},
                                         KillScene{"NamedOtherFileSystem", "other", true}),
                         [](const testing::TestParamInfo<KillScene>& info) { return std::string(info.param.label); });

}  // namespace

namespace {

// Where files cannot be made without a name, a rewrite and an extraction that end normally,
// or by an interruption, leave no temporary file.
TEST(NamedTemporaryFiles, AreGoneAfterARunThatEndsOrIsInterrupted) {
    ScratchDir scratch;
    std::string dir = scratch / "work";
    fs::create_directories(dir);
    write_file(dir + "/arc.lzh", old_archive());
    write_file(dir + "/c.txt", words(40000, 9));
    RunOptions how{dir};
    how.before_exec = refuse_unnamed_files;
    RunResult added = run_pemrix({"aq", "arc.lzh", "c.txt"}, how);
    EXPECT_EQ(added.exit_code, 0) << added.err;
    EXPECT_EQ(member_names(read_file(dir + "/arc.lzh")), NEW_NAMES);
    fs::create_directories(dir + "/out");
    how.directory = dir + "/out";
    RunResult extracted = run_pemrix({"xq", "../arc.lzh"}, how);
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    EXPECT_EQ(names_in(dir + "/out"), NEW_NAMES);
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"arc.bak", "arc.lzh", "c.txt", "out"}));
    // Interrupted at the twentieth write of a member's data (nothing else is written under q).
    TracedRun run = run_traced({"xqf", "../arc.lzh"}, how, TracePoint{0, "", SYS_write, 20, SIGINT});
    if (!run.traced) GTEST_SKIP() << "ptrace is not allowed here";
    EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
    EXPECT_NE(run.result.err.find("Interrupt."), std::string::npos) << run.result.err;
    EXPECT_EQ(names_in(dir + "/out"), NEW_NAMES) << "no temporary file is left";
}

}  // namespace

namespace {

// A new file is written in place under its name; an interruption while it is not complete
// (here on the way into the time of the second file, after all its data) removes it, and
// the file before it stays whole.
TEST(NewFiles, AnInterruptedMemberLeavesNothingOfItsFile) {
    ScratchDir scratch;
    std::string dir = scratch / "work";
    fs::create_directories(dir + "/out");
    write_file(dir + "/arc.lzh", old_archive());
    RunOptions how{dir + "/out"};
    how.env.push_back("PEMRIX_THREADS=1");
    TracedRun run = run_traced({"xq", "../arc.lzh"}, how, TracePoint{0, "", SYS_utimensat, 2, SIGINT});
    if (!run.traced) GTEST_SKIP() << "ptrace is not allowed here";
    EXPECT_EQ(run.result.exit_code, 1) << run.result.err;
    EXPECT_NE(run.result.err.find("Interrupt."), std::string::npos) << run.result.err;
    EXPECT_EQ(names_in(dir + "/out"), (std::vector<std::string>{"a.bin"}));
    EXPECT_TRUE(read_file(dir + "/out/a.bin") == noise(200000, 7)) << "the first file is complete";
}

}  // namespace
