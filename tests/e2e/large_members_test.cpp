// A file of 4 GiB and more becomes a member with the 64-bit sizes of extension 0x42 at
// levels 1 and 2, and is refused at level 0, whose sizes cannot hold it.
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "level_reader.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

TEST(LargeMembers, FourGibibytesAndMoreTakeTheWideSizes) {
    const uint64_t SIZE = (1ull << 32) + 1000;
    Workspace w;
    struct statvfs fs;
    if (::statvfs(w.at(".").c_str(), &fs) == 0 && (uint64_t)fs.f_bavail * fs.f_frsize < SIZE + (512u << 20)) {
        GTEST_SKIP() << "needs about 4.5 GB of free disk space beside the test's scratch directory";
    }
    // A sparse file: zeros, with a few bytes at its end.
    w.file("big.bin", std::string(""));
    ASSERT_EQ(::truncate(w.at("big.bin").c_str(), (off_t)(SIZE - 5)), 0);
    FILE* big = std::fopen(w.at("big.bin").c_str(), "ab");
    ASSERT_NE(big, nullptr);
    std::fputs("tail!", big);
    std::fclose(big);
    set_mtime(w.at("big.bin"), BASE_TIME);

    RunResult refused = w.run({"aq", "small", "big.bin"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_EQ(refused.err, "pemrix Error: big.bin - too large\n");

    RunResult add = w.run({"--method=lh0", "--header-level=2", "aq", "arc", "big.bin"});
    ASSERT_EQ(add.exit_code, 0) << add.err;
    // The header alone: the test's reader would read the data into memory.
    FILE* archive = std::fopen(w.at("arc.lzh").c_str(), "rb");
    ASSERT_NE(archive, nullptr);
    Bytes header(4096);
    header.resize(std::fread(header.data(), 1, header.size(), archive));
    std::fclose(archive);
    size_t total = header[0] | (header[1] << 8);
    ASSERT_LT(total, header.size());
    header.resize(total);
    header.push_back(0);
    testing_support::LevelArchive read = testing_support::read_level_archive(header);
    ASSERT_EQ(read.fault.find("member data cut short"), 0u) << read.fault;
    // Extension 0x42: the stored data size, then the original size, 64 bits each.
    Bytes wide = {0x42};
    for (int copy = 0; copy < 2; ++copy) {
        for (int i = 0; i < 8; ++i) wide.push_back((uint8_t)(SIZE >> (8 * i)));
    }
    EXPECT_NE(std::search(header.begin(), header.end(), wide.begin(), wide.end()), header.end());

    RunResult v = w.run({"--json", "v", "arc"});
    EXPECT_EQ(v.exit_code, 0) << v.err;
    EXPECT_NE(v.out.find("\"packed_size\":4294968296,\"original_size\":4294968296,"), std::string::npos) << v.out;
    // Every byte is read back and checked by the CRC.
    RunResult t = w.run({"tq", "arc"});
    EXPECT_EQ(t.exit_code, 0) << t.err;

    // Coded in chunks at level 1: the data is small, the original size needs the wide field.
    RunResult chunked = w.run({"--method=lh7", "aq", "chunked", "big.bin"}, {"PEMRIX_THREADS=4"});
    ASSERT_EQ(chunked.exit_code, 0) << chunked.err;
    RunResult listed = w.run({"--json", "v", "chunked"});
    EXPECT_NE(listed.out.find("\"method\":\"-lh7-\",\"level\":1,"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find(",\"original_size\":4294968296,"), std::string::npos) << listed.out;
    // Its data is small enough for the tests' reader to take whole.
    testing_support::LevelArchive small = testing_support::read_level_archive(read_file(w.at("chunked.lzh")));
    EXPECT_EQ(small.fault, "");
    ASSERT_EQ(small.members.size(), 1u);
    EXPECT_EQ(small.members[0].original_size, SIZE);
    EXPECT_NE(testing_support::find_extension(small.members[0], 0x42), nullptr);
    RunResult tested = w.run({"tq", "chunked"});
    EXPECT_EQ(tested.exit_code, 0) << tested.err;
}

}  // namespace
