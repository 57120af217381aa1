// Names of archives, backups and temporary archives; self-extracting archives.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "archive_builder.h"
#include "base/settings.h"
#include "format/naming.h"
#include "format_fixtures.h"
#include "platform/host.h"

using namespace format_fixtures;
using testing_support::ScratchDir;

namespace {

// Checks the names derived from an archive's name, and the scan that finds the first member header
// behind program code. The name tests run tables of inputs through functions that fill a caller's
// buffer. The scan tests join bytes from program_code, candidate and a_member into a file, then
// check both the returned flag and where the stream is left. Failures that end the run are tested
// with EXPECT_EXIT, whose child process takes the exit instead of the test program.
class Naming : public FormatTest {};

TEST_F(Naming, ExtensionsReplaceTheLastComponentsOwn) {
    struct Case { bool (*make)(char*, const char*); const char* source; const char* result; };
    // Only the last dot of the last component counts: "a.b.c" keeps "a.b", and the dot in "dir.x"
    // or ".." is left alone. A leading dot counts too, so ".profile" loses its whole name and
    // becomes ".lzh".
    const Case cases[] = {
        {make_lzh_name, "arc", "arc.lzh"},
        {make_lzh_name, "arc.exe", "arc.lzh"},
        {make_lzh_name, "arc.", "arc.lzh"},
        {make_lzh_name, "a.b.c", "a.b.lzh"},
        {make_lzh_name, "dir.x\\arc", "dir.x\\arc.lzh"},
        {make_lzh_name, "dir.x/arc", "dir.x/arc.lzh"},
        {make_lzh_name, ".profile", ".lzh"},
        {make_lzh_name, "dir/.x.y", "dir/.x.lzh"},
        {make_backup_name, "arc.lzh", "arc.bak"},
        {make_backup_name, "sfx.exe", "sfx.bak"},
        {make_backup_name, "../up.dir/arc", "../up.dir/arc.bak"},
    };
    for (const Case& c : cases) {
        char destination[PATH_BUFFER_SIZE];
        // With the buffer full of 'Z', a result lacking its terminating zero would run on into the
        // filler and fail the comparison.
        std::memset(destination, 'Z', sizeof destination);
        EXPECT_TRUE(c.make(destination, c.source)) << c.source;
        EXPECT_STREQ(destination, c.result) << c.source;
    }
}

TEST_F(Naming, TooLongANameIsCutToEndInItsExtension) {
    struct Case { std::string source; bool fits; std::string result; };
    // 251 characters and ".bak" make 255, or 256 bytes with the terminating zero. With 252
    // characters the function returns false, yet still leaves a usable name cut back to 251 plus
    // the extension.
    const Case cases[] = {
        {std::string(251, 'a') + ".txt", true, std::string(251, 'a') + ".bak"},
        {std::string(251, 'a'), true, std::string(251, 'a') + ".bak"},
        {std::string(252, 'a'), false, std::string(251, 'a') + ".bak"},
        {std::string(300, 'a'), false, std::string(251, 'a') + ".bak"},
    };
    for (const Case& c : cases) {
        // The 16 spare bytes let the test look at the byte just past the size the function may
        // use.
        char destination[PATH_BUFFER_SIZE + 16];
        std::memset(destination, 'Z', sizeof destination);
        EXPECT_EQ(make_backup_name(destination, c.source.c_str()), c.fits) << c.source.size();
        EXPECT_EQ(std::string(destination), c.result) << c.source.size();
        EXPECT_EQ(destination[PATH_BUFFER_SIZE], 'Z') << "nothing written past the buffer";
    }
}

TEST_F(Naming, SelfExtractingNamesEndInLowerCaseExeOrCom) {
    struct Case { const char* name; bool self_extracting; };
    // The dot is part of the match, so "exe" and "xexe" fail, while ".exe" passes with nothing
    // before it.
    const Case cases[] = {
        {"x.exe", true}, {"x.com", true}, {".exe", true}, {"dir\\sfx.exe", true},
        {"x.EXE", false}, {"x.Exe", false}, {"x.lzh", false}, {"exe", false}, {"", false},
        {"a.exe.lzh", false}, {"xexe", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_self_extracting_name(c.name), c.self_extracting) << c.name;
}

// Bytes that never look like a header: the start of a program followed by filler.
Bytes program_code(size_t length) {
    Bytes code(length, 0x90);
    // The length checks keep these writes inside the vector for lengths 0 and 1.
    if (length > 0) code[0] = 'M';
    if (length > 1) code[1] = 'Z';
    return code;
}

Bytes a_member() {
    return testing_support::member_bytes(testing_support::stored_member("a.txt", "hello"));
}

// A candidate that passes every test but the one named.
Bytes candidate(int size, int checksum_delta) {
    RawHeader h;
    h.name = "";
    // The size must be at least 20, since a smaller one would turn negative and become a huge
    // length in the cast. The whole candidate takes size + 2 bytes.
    h.tail = Bytes((size_t)size - 20, 0);
    h.checksum_delta = checksum_delta;
    return header_bytes(h);
}

TEST_F(Naming, ScanFindsTheFirstHeaderBehindTheProgramCode) {
    const Bytes member = a_member();
    struct Case { const char* what; Bytes file; long start; bool found; long position; };
    // Positions are sums of the parts: 10 + 22 + 30 = 62 behind the candidate of size 20, and 10 +
    // 32 + 8 = 50 behind the one of size 30.
    const Case cases[] = {
        {"header at the first byte", concat(member, {0}), 0, true, 0},
        {"header behind code", concat(concat(program_code(100), member), {0}), 0, true, 100},
        {"size byte of 20 passed over", concat(concat(concat(program_code(10), candidate(20, 0)), program_code(30)), member),
         0, true, 62},
        {"wrong checksum passed over", concat(concat(concat(program_code(10), candidate(30, 1)), program_code(8)), member),
         0, true, 50},
        {"nearer of two headers", concat(concat(concat(program_code(30), member), program_code(40)), member), 0, true, 30},
        {"last start position, header reaching past the block", concat(concat(program_code(2040), member), {0}), 0, true,
         2040},
        {"start past the block", concat(concat(program_code(2041), member), {0}), 0, false, 0},
        {"header cut off by the end of the file", concat(program_code(50), Bytes(member.begin(), member.begin() + 20)),
         0, false, 0},
        {"shorter than 8 bytes", Bytes(member.begin(), member.begin() + 7), 0, false, 0},
        {"no header at all", program_code(5000), 0, false, 0},
        {"scan from the current position", concat(program_code(5), member), 5, true, 5},
        {"failed scan goes back to the current position", program_code(300), 17, false, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* stream = stream_holding(c.file);
        std::fseek(stream, c.start, SEEK_SET);
        EXPECT_EQ(skip_self_extract_prefix(stream, ""), c.found);
        // The stream position carries the result: the header's first byte when found, the starting
        // position when not.
        EXPECT_EQ(std::ftell(stream), c.position);
        std::fclose(stream);
    }
}

using NamingDeathTest = Naming;

// The scan reads ahead and must come back: from a pipe it cannot, and says so.
TEST_F(NamingDeathTest, AScanThatCannotGoBackEndsTheRun) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto scan_a_pipe = [] {
        FILE* stream = popen("printf 'MZ no member header in here'", "r");
        // Codes 3 and 0 both differ from the expected 1, so neither a failed popen nor a scan that
        // returns can pass for the expected exit.
        if (stream == nullptr) std::_Exit(3);
        skip_self_extract_prefix(stream, "arc.exe");
        std::_Exit(0);
    };
    EXPECT_EXIT(scan_a_pipe(), ::testing::ExitedWithCode(1), "^pemrix arc\\.exe: Illegal seek\n$");
}

TEST_F(Naming, TemporaryArchiveGoesIntoTheTmpDirectory) {
    struct Case { const char* tmp; const char* path; };
    const Case cases[] = {
        {nullptr, "lhXXXXXX"},
        {"", "lhXXXXXX"},
        {"/var/tmp", "/var/tmp/lhXXXXXX"},
        {"/var/tmp/", "/var/tmp/lhXXXXXX"},
    };
    char path[PATH_BUFFER_SIZE];
    for (const Case& c : cases) {
        // Unset and empty are separate cases, though both give a bare name in the current
        // directory.
        if (c.tmp) setenv("TMP", c.tmp, 1);
        else unsetenv("TMP");
        make_temp_archive_name(path);
        EXPECT_STREQ(path, c.path) << (c.tmp ? c.tmp : "(unset)");
    }
    setenv("TMP", ("/" + std::string(300, 'd')).c_str(), 1);
    EXPECT_EXIT(make_temp_archive_name(path), ::testing::ExitedWithCode(1), "^pemrix /d+: File name too long\n$");
    // EXPECT_EXIT does not leave the test on a mismatch, so the overlong value is removed either
    // way and cannot reach later tests.
    unsetenv("TMP");
}

}  // namespace
