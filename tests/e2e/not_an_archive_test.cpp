// Files of other formats given as the archive, and self-extracting archives in which no
// member header is found: named as what they are, exit 1, and nothing is read as members,
// extracted or rewritten.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

using namespace testing_support;

namespace {

std::vector<std::string> entries_of(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The first bytes of each format as its own programs write them, then filler.
Bytes starting_with(const std::string& magic, size_t at = 0) {
    Bytes bytes(600, 'x');
    for (size_t i = 0; i < magic.size(); ++i) bytes[at + i] = (uint8_t)magic[i];
    return bytes;
}

TEST(NotAnArchive, OtherFormatsAreNamedByTheirFirstBytes) {
    struct Format { const char* file; Bytes bytes; const char* looks_like; };
    const Format formats[] = {
        {"a.zip", starting_with(std::string("PK\x03\x04\x14\x00", 6)), "zip"},
        {"empty.zip", starting_with(std::string("PK\x05\x06\x00\x00", 6)), "zip"},
        {"a.gz", starting_with(std::string("\x1f\x8b\x08\x00", 4)), "gzip"},
        {"a.xz", starting_with(std::string("\xfd" "7zXZ\x00", 6)), "xz"},
        {"a.bz2", starting_with("BZh91AY&SY"), "bzip2"},
        {"a.zst", starting_with(std::string("\x28\xb5\x2f\xfd", 4)), "zstd"},
        {"a.tar", starting_with(std::string("ustar\x00" "00", 8), 257), "tar"},
        {"gnu.tar", starting_with(std::string("ustar  \x00", 8), 257), "tar"},
    };
    for (const Format& f : formats) {
        for (const char* letters : {"l", "v", "t", "x", "p", "a", "u", "d"}) {
            ScratchDir dir;
            write_file(dir / f.file, f.bytes);
            write_file(dir / "new.txt", "new");
            RunResult r = run_pemrix({letters, f.file, "new.txt"}, {dir.path});
            std::string label = std::string(f.file) + " " + letters;
            EXPECT_EQ(r.exit_code, 1) << label;
            EXPECT_EQ(r.err, std::string("pemrix ") + f.file + ": not an LZH archive (looks like a " + f.looks_like +
                                 " file)\n")
                << label;
            EXPECT_EQ(r.out, "") << label;
            EXPECT_EQ(read_file(dir / f.file), f.bytes) << label;
            EXPECT_EQ(entries_of(dir.path), (std::vector<std::string>{f.file, "new.txt"})) << label;
        }
    }
}

// Read from a pipe the first bytes cannot be looked at and put back by seeking; the file is
// named all the same, and an archive read the same way loses none of its first bytes.
TEST(NotAnArchive, OtherFormatsFromAPipeAreNamedToo) {
    struct Piped { const char* file; Bytes bytes; const char* looks_like; };
    const Piped inputs[] = {
        {"a.zip", starting_with(std::string("PK\x03\x04\x14\x00", 6)), "zip"},
        {"a.tar", starting_with(std::string("ustar\x00" "00", 8), 257), "tar"},
    };
    for (const Piped& input : inputs) {
        for (const char* archive : {"-", "/dev/stdin"}) {
            for (const char* letters : {"l", "t", "x", "p"}) {
                ScratchDir dir;
                RunOptions options{dir.path};
                options.stdin_data = to_string(input.bytes);
                RunResult r = run_pemrix({letters, archive}, options);
                std::string label = std::string(input.file) + " " + archive + " " + letters;
                EXPECT_EQ(r.exit_code, 1) << label;
                EXPECT_EQ(r.err, std::string("pemrix ") + archive + ": not an LZH archive (looks like a " +
                                     input.looks_like + " file)\n")
                    << label;
                EXPECT_EQ(r.out, "") << label;
                EXPECT_TRUE(entries_of(dir.path).empty()) << label;
            }
        }
    }
    ScratchDir dir;
    write_file(dir / "one.txt", "one member\n");
    ASSERT_EQ(run_pemrix({"aq", "one.lzh", "one.txt"}, {dir.path}).exit_code, 0);
    RunOptions options{dir.path};
    options.stdin_data = to_string(read_file(dir / "one.lzh"));
    RunResult printed = run_pemrix({"pq", "-"}, options);
    EXPECT_EQ(printed.exit_code, 0) << printed.err;
    EXPECT_EQ(printed.out, "one member\n");
}

TEST(NotAnArchive, ASelfExtractingArchiveWithoutMembersIsNamed) {
    ScratchDir dir;
    Bytes program(2000, 0x90);
    program[0] = 'M';
    program[1] = 'Z';
    write_file(dir / "setup.exe", program);
    for (const char* letters : {"l", "t", "x", "d"}) {
        RunResult r = run_pemrix({letters, "setup.exe", "a.txt"}, {dir.path});
        EXPECT_EQ(r.exit_code, 1) << letters;
        EXPECT_EQ(r.err, "pemrix setup.exe: not an LZH archive\n") << letters;
        EXPECT_EQ(r.out, "") << letters;
        EXPECT_EQ(read_file(dir / "setup.exe"), program) << letters;
        EXPECT_FALSE(file_exists(dir / "setup.lzh")) << letters;
    }
    // The same bytes under a name that is not a self-extracting one are read from the first
    // byte as before: a damaged header, reported as such.
    write_file(dir / "setup.bin", program);
    RunResult r = run_pemrix({"l", "setup.bin"}, {dir.path});
    EXPECT_NE(r.err.find("Checksum error"), std::string::npos) << r.err;
}

// Archives of ours start with a member header, whose method has '-' at its third and
// seventh byte: such a start is never taken for another format, not even when a tar file
// stored as the first member puts the tar magic where a tar file has it.
TEST(NotAnArchive, AnArchiveHoldingATarFileIsReadAsAnArchive) {
    ScratchDir dir;
    MemberPlan tar = stored_member("inner.tar", std::string(600, 't'));
    size_t header_length = member_bytes(tar).size() - tar.data.size();
    std::string magic = std::string("ustar\x00" "00", 8);
    std::copy(magic.begin(), magic.end(), tar.data.begin() + (long)(257 - header_length));
    tar.crc = crc16(tar.data);
    Bytes archive = archive_bytes({tar, stored_member("b.txt", "b")});
    ASSERT_EQ(std::string(archive.begin() + 257, archive.begin() + 262), "ustar");
    write_file(dir / "arc.lzh", archive);
    RunResult r = run_pemrix({"tq", "arc.lzh"}, {dir.path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

}  // namespace
