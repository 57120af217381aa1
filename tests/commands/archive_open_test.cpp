// The opens that end the run when a file is missing, and the ".lzh" completion of the
// archive's name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "../format/format_fixtures.h"
#include "base/settings.h"
#include "base/messages.h"
#include "commands/archive_open.h"
#include "commands/member_runs.h"

using namespace format_fixtures;
using testing_support::ScratchDir;

namespace {

class ArchiveOpen : public FormatTest {};

TEST_F(ArchiveOpen, OpensEndTheRunNamingTheFile) {
    ScratchDir dir;
    testing_support::write_file(dir / "here", std::string("x"));
    // The good case comes first: the stream is returned standing at the first byte.
    FILE* stream = open_or_die((dir / "here").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 'x');
    std::fclose(stream);

    struct Case { std::string path; const char* mode; std::string reason; };
    // On Linux fopen opens a directory for "rb" and only reading it fails, so the third case needs
    // a check beyond the result of fopen.
    const Case cases[] = {
        {dir / "missing", "rb", "No such file or directory"},
        {dir / "no/such/dir", "wb", "No such file or directory"},
        {dir.path, "rb", "Is a directory"},
    };
    for (const Case& c : cases) {
        // The statement runs in a child process, so the exit does not end the test. "^" and "$"
        // make the message the whole of the error output, with nothing before or after it.
        EXPECT_EXIT(open_or_die(c.path.c_str(), c.mode), ::testing::ExitedWithCode(1),
                    "^pemrix " + c.path + ": " + c.reason + "\n$");
    }
}

TEST_F(ArchiveOpen, ArchiveNameIsCompletedWhenTheFirstOpenFails) {
    ScratchDir dir;
    testing_support::write_file(dir / "arc.lzh", std::string("L"));
    testing_support::write_file(dir / "plain", std::string("P"));
    struct Case { std::string given; std::string used; int first_byte; };
    // The first byte tells which file was really opened. A name that opens is used as given, even
    // without an extension; "arc" gets ".lzh" added, and in "arc.zip" the extension is replaced,
    // which leads to the same arc.lzh.
    const Case cases[] = {
        {dir / "plain", dir / "plain", 'P'},
        {dir / "arc", dir / "arc.lzh", 'L'},
        {dir / "arc.zip", dir / "arc.lzh", 'L'},
    };
    for (const Case& c : cases) {
        OpenedArchive opened;
        open_archive_or_die(c.given.c_str(), &opened);
        EXPECT_EQ(std::string(opened.name), c.used);
        EXPECT_FALSE(opened.from_stdin);
        EXPECT_EQ(std::fgetc(opened.stream), c.first_byte);
        std::fclose(opened.stream);
    }
    // When the completed name fails as well, the message gives that name, the last one tried:
    // "gone" is reported as gone.lzh.
    std::string missing = dir / "gone";
    OpenedArchive opened;
    EXPECT_EXIT(open_archive_or_die(missing.c_str(), &opened), ::testing::ExitedWithCode(1),
                "^pemrix " + missing + ".lzh: No such file or directory\n$");
    // A name that already ends in ".lzh" is not completed a second time, so the message does not
    // say gone.lzh.lzh.
    std::string complete = dir / "gone.lzh";
    EXPECT_EXIT(open_archive_or_die(complete.c_str(), &opened), ::testing::ExitedWithCode(1),
                "^pemrix " + complete + ": No such file or directory\n$");
}

// A stream whose every read fails with EIO; it cannot seek, as a pipe.
ssize_t fail_reading(void*, char*, size_t) {
    // The reason in the message comes from errno, so it is set before the failure is returned.
    errno = EIO;
    return -1;
}

FILE* unreadable_stream() {
    return fopencookie(nullptr, "rb", cookie_io_functions_t{fail_reading, nullptr, nullptr, nullptr});
}

// Member data passed over that cannot be read ends the run there, naming the archive (not
// some file of the run, and not left for the next header read to find).
TEST_F(ArchiveOpen, AFailedReadOfDataPassedOverNamesTheArchive) {
    struct Case { const char* how; void (*pass)(FILE*); };
    // The three ways round the data: skip_member_data, and pass_member_data with its last argument
    // true and false. All must report the same archive and reason.
    const Case cases[] = {
        {"skipped", [](FILE* archive) { skip_member_data(archive, "arc.lzh", 100); }},
        {"passed over in a pipe", [](FILE* archive) { pass_member_data(archive, "arc.lzh", 100, true); }},
        {"passed over by reading", [](FILE* archive) { pass_member_data(archive, "arc.lzh", 100, false); }},
    };
    for (const Case& c : cases) {
        // NamedFiles puts "other" in place as a file of the run, so a message that took its name
        // from there would not match. The exit with 0 is reached if the call returns, and then
        // fails the expected status 1.
        EXPECT_EXIT(
            {
                FILE* archive = unreadable_stream();
                NamedFiles named("other", nullptr);
                c.pass(archive);
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "^pemrix arc.lzh: Input/output error\n$")
            << c.how;
    }
}

}  // namespace
