// Faults during a rewrite: an interruption, a temporary archive that cannot be written, a
// source that cannot be read, a copy into place that fails. Each ends with the previous
// archive intact under its name and no temporary file left behind.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// Absolute paths are stored without their leading "/", which a run says once.
const char DROPPED_NOTE[] = "pemrix Note: leading \"/\" and \"../\" are dropped from member names\n";

// A tiny tmpfs mounted for one test; mounted is false where mounting is not allowed.
struct TinyFileSystem {
    std::string path;
    bool mounted = false;
    TinyFileSystem(const std::string& at, const char* size) : path(at) {
        ::mkdir(path.c_str(), 0755);
        std::string options = std::string("size=") + size;
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~TinyFileSystem() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

// A workspace whose archive already holds members and has an older backup beside it.
struct Prepared {
    Workspace w;
    Bytes archive;
    Bytes backup = to_bytes("an older backup");
    explicit Prepared(const std::string& directory = "") {
        std::string at = directory.empty() ? w.work : directory;
        write_file(at + "/arc.lzh", archive_bytes({stored("a.txt", "kept a"), stored("z.txt", "kept z")}));
        write_file(at + "/arc.bak", backup);
        archive = read_file(at + "/arc.lzh");
    }
    void expect_untouched(const std::string& label, const std::string& directory = "") const {
        std::string at = directory.empty() ? w.work : directory;
        EXPECT_EQ(read_file(at + "/arc.lzh"), archive) << label << ": the archive is as it was";
        EXPECT_EQ(read_file(at + "/arc.bak"), backup) << label << ": the older backup is as it was";
        EXPECT_EQ(entries(w.tmp), std::vector<std::string>{}) << label << ": no temporary file is left";
    }
};

TEST(RewriteFaults, AnInterruptionDuringCompressionLeavesTheArchiveAsItWas) {
    Prepared p;
    p.w.file("big.txt", words(24 << 20));
    RunOptions how = p.w.options();
    Running run = start_pemrix({"aq", "arc.lzh", "big.txt"}, how);
    // Interrupt once the new member's compressed data is reaching the temporary archive.
    // It gets there a megabyte at a time, which takes a sanitizer build well over the
    // usual 20 s.
    bool reached = fault::wait_until(
        run,
        [&]() {
            for (long long size : fault::open_temp_sizes(run.pid)) {
                if (size > 100000) return true;
            }
            return false;
        },
        120000);
    if (reached) ::kill(run.pid, SIGINT);
    RunResult r = finish(run);
    ASSERT_TRUE(reached) << r.err;
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "pemrix Error: Interrupt.\n");
    p.expect_untouched("interrupted");
}

TEST(RewriteFaults, ATemporaryArchiveThatCannotBeWrittenEndsTheRun) {
    struct Case {
        std::string label;
        bool tiny_tmp;             // TMP on a full tmpfs instead of a file-size limit
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{{"file-size limit", false, "File too large"},
                                           {"full file system", true, "No space left on device"}}) {
        Prepared p;
        p.w.file("noise.bin", noise(1 << 20));
        RunOptions o = p.w.options();
        std::unique_ptr<TinyFileSystem> tiny;
        if (c.tiny_tmp) {
            tiny = std::make_unique<TinyFileSystem>(p.w.scratch / "tiny", "64k");
            if (!tiny->mounted) {
                std::printf("skipped %s: tmpfs cannot be mounted here\n", c.label.c_str());
                continue;
            }
            o.env = {"TMP=" + tiny->path};
        } else {
            o.file_size_limit = 65536;
        }
        RunResult r = p.w.run_with({"aq", "arc.lzh", "noise.bin"}, o);
        EXPECT_EQ(r.exit_code, 1) << c.label;
        std::string tmp = c.tiny_tmp ? tiny->path : p.w.tmp;
        // The temporary archive has no name where the file system allows that; the
        // message then names its directory.
        EXPECT_TRUE(std::regex_match(r.err, std::regex("pemrix " + tmp + "(/lh[A-Za-z0-9]{6})?: " + c.reason + "\n")))
            << c.label << ": " << r.err;
        p.expect_untouched(c.label);
        if (c.tiny_tmp) {
            EXPECT_EQ(entries(tiny->path), std::vector<std::string>{}) << c.label;
        }
    }
}

TEST(RewriteFaults, ASourceThatCannotBeOpenedIsRefusedAndTheRestAdded) {
    // Write-only even for root, and a regular file: it is listed, but cannot be opened.
    const std::string unreadable = "/proc/sys/vm/drop_caches";
    FILE* probe = std::fopen(unreadable.c_str(), "rb");
    if (probe != nullptr || !file_exists(unreadable)) {
        if (probe != nullptr) std::fclose(probe);
        GTEST_SKIP() << unreadable << " can be read here";
    }
    Prepared p;
    p.w.file("b.txt", "b");
    RunResult r = p.w.run({"aq", "arc.lzh", "b.txt", unreadable});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, std::string(DROPPED_NOTE) + "pemrix " + unreadable + ": Permission denied\n");
    EXPECT_EQ(member_names(read_archive(read_file(p.w.at("arc.lzh")))),
              (std::vector<std::string>{"a.txt", "b.txt", "z.txt"}));
}

TEST(RewriteFaults, ASourceThatVanishedAfterItWasListedIsReportedAndTheRestAdded) {
    Prepared p;
    p.w.directory("d");
    p.w.file("d/b.txt", "b");
    ASSERT_EQ(::symlink("vanished", p.w.at("d/c.txt").c_str()), 0);
    RunResult r = p.w.run({"aq", "arc.lzh", "d"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "pemrix d\\c.txt: No such file or directory\n");
    EXPECT_EQ(member_names(read_archive(read_file(p.w.at("arc.lzh")))),
              (std::vector<std::string>{"a.txt", "d\\b.txt", "z.txt"}));
    EXPECT_EQ(read_file(p.w.at("arc.bak")), p.archive);
}

// The archive's directory is a full tmpfs and TMP is another file system: the rename into
// place fails, and so does the copy. The previous archive is put back; an archive named
// like its own backup (which has none) is not touched by the failed copy at all.
TEST(RewriteFaults, ACopyIntoPlaceThatFailsPutsThePreviousArchiveBack) {
    for (const std::string archive_name : {"arc.lzh", "keep.bak"}) {
        Workspace outer;
        TinyFileSystem tiny(outer.scratch / "tiny", "64k");
        if (!tiny.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here";
        char pattern[] = "/dev/shm/pemrix-tmp-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        std::string shm = pattern;
        Bytes archive = archive_bytes({stored("a.txt", "kept a")});
        write_file(tiny.path + "/" + archive_name, archive);
        write_file(tiny.path + "/noise.bin", noise(40000));
        RunOptions o;
        o.directory = tiny.path;
        o.env = {"TMP=" + shm};
        RunResult r = run_pemrix({"aq", archive_name, "noise.bin"}, o);
        EXPECT_EQ(r.exit_code, 1) << archive_name;
        EXPECT_EQ(r.out, "Copying temp to archive ... ") << archive_name;
        EXPECT_EQ(r.err, "pemrix " + archive_name + ": No space left on device\n");
        EXPECT_EQ(read_file(tiny.path + "/" + archive_name), archive) << archive_name;
        std::vector<std::string> left = {archive_name, "noise.bin"};
        std::sort(left.begin(), left.end());
        EXPECT_EQ(entries(tiny.path), left) << archive_name;
        EXPECT_EQ(entries(shm), std::vector<std::string>{}) << archive_name;
        ::rmdir(shm.c_str());
    }
}

}  // namespace

namespace {

// Under m a file that cannot be deleted (here on a file system mounted read-only) is
// reported; the other moved files are still erased and the run ends normally.
TEST(RewriteFaults, AMovedFileThatCannotBeDeletedIsReportedAndTheRestErased) {
    Workspace w;
    TinyFileSystem tiny(w.scratch / "ro", "64k");
    if (!tiny.mounted) GTEST_SKIP() << "tmpfs cannot be mounted here";
    write_file(tiny.path + "/r.txt", to_bytes(""));
    if (::mount("tmpfs", tiny.path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "tmpfs cannot be made read-only here";
    }
    w.file("a.txt", "");
    w.file("z.txt", "");
    std::string stuck = tiny.path + "/r.txt";
    RunResult r = w.run({"m", "arc", "a.txt", stuck, "z.txt"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, std::string(DROPPED_NOTE) + "Cannot delete \"" + stuck + "\".\n");
    EXPECT_NE(r.out.find("Erasing...\na.txt - Removed\nz.txt - Removed\n"), std::string::npos) << r.out;
    EXPECT_TRUE(file_exists(stuck));
    EXPECT_EQ(entries(w.work), std::vector<std::string>{"arc.lzh"});
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))).size(), 3u);
}

}  // namespace
