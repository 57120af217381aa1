// The opens that end the run when a file is missing, and the ".lzh" completion of the
// archive's name.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "../format/format_fixtures.h"
#include "base/settings.h"
#include "commands/archive_open.h"

using namespace format_fixtures;
using testing_support::ScratchDir;

namespace {

class ArchiveOpen : public FormatTest {};

TEST_F(ArchiveOpen, OpensEndTheRunNamingTheFile) {
    ScratchDir dir;
    testing_support::write_file(dir / "here", std::string("x"));
    FILE* stream = open_or_die((dir / "here").c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(std::fgetc(stream), 'x');
    std::fclose(stream);

    struct Case { std::string path; const char* mode; std::string reason; };
    const Case cases[] = {
        {dir / "missing", "rb", "No such file or directory"},
        {dir / "no/such/dir", "wb", "No such file or directory"},
        {dir.path, "rb", "Is a directory"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(open_or_die(c.path.c_str(), c.mode), ::testing::ExitedWithCode(1),
                    "^pemrix " + c.path + ": " + c.reason + "\n$");
    }
}

TEST_F(ArchiveOpen, ArchiveNameIsCompletedWhenTheFirstOpenFails) {
    ScratchDir dir;
    testing_support::write_file(dir / "arc.lzh", std::string("L"));
    testing_support::write_file(dir / "plain", std::string("P"));
    struct Case { std::string given; std::string used; int first_byte; };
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
    std::string missing = dir / "gone";
    OpenedArchive opened;
    EXPECT_EXIT(open_archive_or_die(missing.c_str(), &opened), ::testing::ExitedWithCode(1),
                "^pemrix " + missing + ".lzh: No such file or directory\n$");
    std::string complete = dir / "gone.lzh";
    EXPECT_EXIT(open_archive_or_die(complete.c_str(), &opened), ::testing::ExitedWithCode(1),
                "^pemrix " + complete + ": No such file or directory\n$");
}

}  // namespace
