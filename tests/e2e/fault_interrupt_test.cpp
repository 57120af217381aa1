// Interruption of a rewrite at chosen points: the program is stopped when it reaches the
// point (seen through inotify), interrupted with SIGINT and let go. Afterwards the
// archive is the old one or a complete new one, the backup is as it should be and no
// temporary archive is left.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "archive_builder.h"
#include "fault_harness.h"

namespace {

using namespace testing_support;
using namespace fault;
namespace fs = std::filesystem;

struct Scene {
    std::string dir;       // working directory, holds the archive
    std::string temp_dir;  // TMP, or empty
    pid_t pid = -1;
};

struct InterruptCase {
    const char* label;
    std::function<void(const Scene&)> setup;
    std::vector<std::string> args;
    bool tmp_other_fs;   // TMP names a directory on another file system (/dev/shm)
    // The point: a factory of the event predicate for the running program (it may keep
    // state between events).
    std::function<std::function<bool(const std::string&, unsigned)>(const Scene&)> point;
    // Confirms, while the program is stopped, that it stands where the case wants it.
    std::function<std::string(const Scene&)> at_point;
    bool new_archive_allowed;  // the point lies after the backup rename
    std::vector<std::string> new_names;
    std::vector<std::string> sources_kept;  // files that must survive (command m)
    // When set, the point is the program's traced_read-th positioned read, which only the copy
    // of the new archive from TMP makes; the interruption comes at it through a tracer.
    int traced_read = 0;
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
    *os << c.label;
}

Bytes small_a() { return words(1500, 1); }
Bytes small_b() { return words(900, 2); }

void old_archive_and_backup(const Scene& s, const Bytes& old) {
    write_file(s.dir + "/arc.lzh", old);
    write_file(s.dir + "/arc.bak", std::string("a backup from an earlier run"));
}

auto access_of(const std::string& name) {
    return [name](const Scene&) {
        return std::function<bool(const std::string&, unsigned)>(
            [name](const std::string& n, unsigned mask) { return n == name && (mask & IN_ACCESS); });
    };
}

// The backup taking its name: the last step before the new archive takes the archive's.
auto backup_made() {
    return [](const Scene&) {
        return std::function<bool(const std::string&, unsigned)>(
            [](const std::string& n, unsigned mask) { return n == "arc.bak" && (mask & IN_MOVED_TO); });
    };
}

// No event: the point is reached through a tracer instead (InterruptCase::traced_read).
auto no_event() {
    return [](const Scene&) { return std::function<bool(const std::string&, unsigned)>([](const std::string&, unsigned) { return false; }); };
}

std::string reading(const Scene& s, const std::string& name) {
    return has_open(s.pid, "/" + name) ? "" : name + " is not open";
}

std::string copying_kept_members(const Scene& s) {
    std::vector<long long> sizes = open_temp_sizes(s.pid);
    if (sizes.empty()) return "no temporary archive is open";
    for (long long size : sizes) {
        if (size >= (long long)fs::file_size(s.dir + "/arc.lzh")) return "the kept members are already copied";
    }
    return "";
}

std::string anywhere(const Scene&) { return ""; }

// A read of the old archive once the temporary archive is open: the headers are read on
// their own before it is made.
auto access_while_copying(const std::string& name) {
    return [name](const Scene& scene) {
        pid_t pid = scene.pid;
        return std::function<bool(const std::string&, unsigned)>([name, pid](const std::string& n, unsigned mask) {
            return n == name && (mask & IN_ACCESS) && !open_temp_sizes(pid).empty();
        });
    };
}

// An old archive whose copy takes a while: a large stored member before a small one.
const Bytes& big_old_archive() {
    static const Bytes archive = stored_archive({{"a.bin", noise(8 << 20, 5)}, {"b.txt", small_b()}});
    return archive;
}

std::vector<InterruptCase> cases() {
    auto small_old = [](const Scene& s) {
        old_archive_and_backup(s, stored_archive({{"a.txt", small_a()}, {"b.txt", small_b()}}));
    };
    auto big_source = [small_old](const Scene& s) {
        small_old(s);
        write_file(s.dir + "/big.txt", words(1 << 20, 3));
    };
    auto big_old = [](const Scene& s) {
        old_archive_and_backup(s, big_old_archive());
        write_file(s.dir + "/z.txt", words(3000, 4));
    };
    // Many small files to move: after the archive is in place the program still has
    // them to erase, so it is still running when the interruption comes.
    auto many_to_move = [small_old](const Scene& s) {
        small_old(s);
        fs::create_directories(s.dir + "/c");
        for (int i = 0; i < 300; ++i) write_file(s.dir + "/c/f" + std::to_string(100 + i), words(200, i));
    };
    std::vector<std::string> moved_names = {"a.txt", "b.txt"};
    for (int i = 0; i < 300; ++i) moved_names.push_back("c\\f" + std::to_string(100 + i));
    return {
        // The temporary archive beside the archive (TMP not set).
        {"CompressingALargeFile", big_source, {"a", "arc.lzh", "big.txt"}, false, access_of("big.txt"),
         [](const Scene& s) { return reading(s, "big.txt"); }, false, {}, {}},
        {"MovingALargeFile", big_source, {"m", "arc.lzh", "big.txt"}, false, access_of("big.txt"),
         [](const Scene& s) { return reading(s, "big.txt"); }, false, {}, {"big.txt"}},
        // The same while the chunks of a later method are coded on every thread.
        {"CompressingALargeFileInChunks", big_source, {"--method=lh7", "a", "arc.lzh", "big.txt"}, false,
         access_of("big.txt"), [](const Scene& s) { return reading(s, "big.txt"); }, false, {}, {}},
        {"MovingALargeFileInChunks", big_source, {"--method=lh5", "--best", "m", "arc.lzh", "big.txt"}, false,
         access_of("big.txt"), [](const Scene& s) { return reading(s, "big.txt"); }, false, {}, {"big.txt"}},
        {"CopyingKeptMembers", big_old, {"a", "arc.lzh", "z.txt"}, false, access_while_copying("arc.lzh"),
         copying_kept_members, false, {}, {}},
        // Interruptions wait while the archive is put in place, so the new one is complete.
        {"JustAfterTheBackup", many_to_move, {"m", "arc.lzh", "c"}, false, backup_made(), anywhere,
         true, moved_names, {}},
        // The copy comes before the backup: the previous archive stays.
        {"CopyingTheNewArchiveFromAnotherFileSystem", big_old, {"a", "arc.lzh", "z.txt"}, true, no_event(),
         anywhere, false, {}, {}, 20},
    };
}

class InterruptTest : public testing::TestWithParam<InterruptCase> {};

TEST_P(InterruptTest, LeavesTheOldArchiveOrACompleteNewOne) {
    const InterruptCase& c = GetParam();
    for (int attempt = 1;; ++attempt) {
        ScratchDir scratch;
        Scene scene;
        scene.dir = scratch / "work";
        fs::create_directories(scene.dir);
        std::unique_ptr<ScratchDir> other_fs;
        RunOptions how{scene.dir};
        if (c.tmp_other_fs) {
            struct stat a, b;
            if (::stat("/dev/shm", &b) != 0 || ::stat(scratch.path.c_str(), &a) != 0 || a.st_dev == b.st_dev)
                GTEST_SKIP() << "no second file system at /dev/shm";
            ::setenv("TMPDIR", "/dev/shm", 1);
            other_fs = std::make_unique<ScratchDir>();
            ::unsetenv("TMPDIR");
            scene.temp_dir = other_fs->path;
        }
        if (!scene.temp_dir.empty()) how.env.push_back("TMP=" + scene.temp_dir);
        c.setup(scene);
        std::map<std::string, Bytes> kept;
        for (const auto& name : c.sources_kept) kept[name] = read_file(scene.dir + "/" + name);
        Before before = remember(scene.dir, "arc.lzh", scene.temp_dir.empty() ? std::vector<std::string>{}
                                                                              : std::vector<std::string>{scene.temp_dir});
        if (scene.temp_dir.empty()) scene.temp_dir = scene.dir;

        Watch watch;
        watch.add(scene.dir, IN_ACCESS | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE);
        if (scene.temp_dir != scene.dir) watch.add(scene.temp_dir, IN_MODIFY | IN_CREATE);
        bool reached = false;
        std::string where;
        RunResult r;
        if (c.traced_read > 0) {
            TracedRun traced = run_traced(c.args, how, TracePoint{0, "", SYS_pread64, c.traced_read, SIGINT});
            if (!traced.traced) GTEST_SKIP() << "ptrace is not allowed here";
            reached = traced.signalled;
            r = traced.result;
        } else {
            Running run = start_pemrix(c.args, how);
            scene.pid = run.pid;
            reached = wait_for(run, watch, c.point(scene));
            if (reached) {
                ::kill(run.pid, SIGSTOP);
                where = has_ended(run.pid) ? "the program had ended" : c.at_point(scene);
                ::kill(run.pid, SIGINT);
                ::kill(run.pid, SIGCONT);
            }
            r = finish(run);
        }
        // A point seen too late on a busy machine is tried again on a fresh scene.
        if (reached && !where.empty() && attempt < 3) continue;
        ASSERT_TRUE(reached) << "the program ended (exit " << r.exit_code << ") before the point: " << r.err;
        EXPECT_EQ(where, "") << "stopped off the point";
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_NE(r.err.find("Interrupt."), std::string::npos) << r.err;
        std::string faults;
        Outcome outcome = judge(before, c.new_names, &faults);
        EXPECT_EQ(faults, "");
        if (!c.new_archive_allowed) {
            EXPECT_EQ(outcome, Outcome::OLD) << "an interruption before the backup rename";
        }
        for (const auto& [name, data] : kept) EXPECT_EQ(read_file(scene.dir + "/" + name), data) << name << " was erased";
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Points, InterruptTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<InterruptCase>& info) { return std::string(info.param.label); });

}  // namespace
