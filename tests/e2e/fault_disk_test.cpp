// Writes that fail during a rewrite: a file-size limit that strikes while kept members
// are copied, at the very last bytes, or on a new archive; a full file system that holds
// both the archive and the temporary archive. Afterwards the archive is the old one or a complete new one, the backup is
// as it should be, no temporary archive is left, and the failure was reported.
#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <algorithm>
#include <functional>
#include <memory>

#include "archive_builder.h"
#include "fault_harness.h"

namespace {

using namespace testing_support;
using namespace fault;
namespace fs = std::filesystem;

// A small tmpfs, unmounted at the end; mounted is false where mounting is not allowed.
struct SmallFileSystem {
    std::string path;
    bool mounted = false;
    SmallFileSystem(const std::string& where, const std::string& size) : path(where) {
        fs::create_directories(path);
        mounted = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted) ::umount2(path.c_str(), MNT_DETACH);
    }
};

// Where the pieces of one case live.
enum class Place {
    SIZE_LIMIT,     // archive and temporary archive in the working directory, under a file-size limit
    FULL_ARCHIVE,   // the working directory (archive and temporary archive) on a small file system
};

struct DiskCase {
    const char* label;
    Place place;
    std::vector<std::pair<std::string, Bytes>> old_members;  // empty: no old archive
    std::vector<std::pair<std::string, Bytes>> sources;       // written into the working directory
    std::vector<std::string> args;
    long long limit;  // RLIMIT_FSIZE for SIZE_LIMIT, bytes of the small file system otherwise
    bool limit_below_new_size = false;  // the limit is that many bytes below the new archive's size
};

std::vector<DiskCase> cases() {
    auto small = [] { return std::vector<std::pair<std::string, Bytes>>{{"a.txt", words(3000, 1)}, {"b.txt", words(2000, 2)}}; };
    return {
        {"SizeLimitWhileCopyingKeptMembers", Place::SIZE_LIMIT, {{"a.bin", noise(400 << 10, 5)}, {"b.txt", words(2000, 2)}},
         {{"c.txt", words(1000, 6)}}, {"a", "arc.lzh", "c.txt"}, 300 << 10},
        // Only the last byte of the archive, written when its stream is closed, fails.
        {"SizeLimitOneByteShort", Place::SIZE_LIMIT, small(), {{"c.txt", words(40000, 11)}}, {"a", "arc.lzh", "c.txt"}, 1,
         true},
        {"SizeLimitOneHeaderShort", Place::SIZE_LIMIT, small(), {{"c.txt", words(40000, 11)}, {"d.txt", words(500, 12)}},
         {"a", "arc.lzh", "c.txt", "d.txt"}, 30, true},
        {"SizeLimitOnANewArchive", Place::SIZE_LIMIT, {}, {{"c.bin", noise(300 << 10, 4)}}, {"a", "arc.lzh", "c.bin"},
         100 << 10},
        {"FullArchiveDirectory", Place::FULL_ARCHIVE, small(), {{"c.bin", noise(300 << 10, 8)}}, {"a", "arc.lzh", "c.bin"},
         256 << 10},
        // Chunks of a later method coded on every thread, whose joined data fills the disk.
        {"FullArchiveDirectoryInChunks", Place::FULL_ARCHIVE, small(), {{"c.txt", noise(3 << 20, 9, 64)}},
         {"--method=lh7", "a", "arc.lzh", "c.txt"}, 1 << 20},
        {"SizeLimitOneHeaderShortInChunks", Place::SIZE_LIMIT, small(),
         {{"c.txt", words(40000, 11)}, {"d.txt", words(500, 12)}}, {"--method=lh6", "--header-level=2", "a", "arc.lzh",
         "c.txt", "d.txt"}, 30, true},
    };
}

void PrintTo(const DiskCase& c, std::ostream* os) {
    *os << c.label;
}

class DiskTest : public testing::TestWithParam<DiskCase> {};

TEST_P(DiskTest, AFailedWriteLeavesTheOldArchive) {
    const DiskCase& c = GetParam();
    ScratchDir scratch;
    std::string work = scratch / "work";
    std::string sources_dir = work;
    fs::create_directories(work);
    RunOptions how{work};
    std::unique_ptr<SmallFileSystem> small;
    if (c.place == Place::SIZE_LIMIT) {
        how.file_size_limit = c.limit;
    } else {
        small = std::make_unique<SmallFileSystem>(work, std::to_string(c.limit));
        sources_dir = scratch / "sources";
    }
    if (small && !small->mounted) GTEST_SKIP() << "cannot mount a small file system here";
    fs::create_directories(sources_dir);
    if (!c.old_members.empty()) {
        write_file(work + "/arc.lzh", stored_archive(c.old_members));
        write_file(work + "/arc.bak", std::string("a backup from an earlier run"));
    }
    std::vector<std::string> args = c.args;
    for (const auto& [name, data] : c.sources) {
        write_file(sources_dir + "/" + name, data);
        if (sources_dir != work) {
            std::replace(args.begin(), args.end(), name, sources_dir + "/" + name);
        }
    }
    if (c.limit_below_new_size) {
        // The same rewrite without a limit, elsewhere, gives the new archive's size.
        std::string reference = scratch / "reference";
        fs::create_directories(reference);
        fs::copy(work, reference, fs::copy_options::recursive);
        RunResult made = run_pemrix(args, {reference});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        how.file_size_limit = (long long)fs::file_size(reference + "/arc.lzh") - c.limit;
    }
    Before before = remember(work, "arc.lzh");
    Running run = start_pemrix(args, how);
    RunResult r = finish(run);
    EXPECT_EQ(r.exit_code, 1) << "a failed write went unreported: " << r.out << r.err;
    EXPECT_FALSE(r.err.empty()) << "no message";
    std::string faults;
    Outcome outcome = judge(before, {}, &faults);
    EXPECT_EQ(faults, "") << r.err;
    EXPECT_EQ(outcome, Outcome::OLD);
}

INSTANTIATE_TEST_SUITE_P(Writes, DiskTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<DiskCase>& info) { return std::string(info.param.label); });

}  // namespace
