// Output files and their directories, run inside a scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/output.h"
#include "base/messages.h"
#include "base/settings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Runs the test inside a fresh directory with settings at their start values.
struct InScratch {
    // The destructor body runs before members are destroyed, so the process has already left this
    // directory when dir itself goes away.
    ScratchDir dir;
    std::string previous;
    InScratch() {
        char buffer[4096];
        previous = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
        // Settings and the problem flag outlive a single test, so both are cleared here; otherwise
        // problem_reported() could answer for an earlier test.
        reset_settings();
        forget_problems();
    }
    ~InScratch() {
        EXPECT_EQ(chdir(previous.c_str()), 0);
        reset_settings();
    }
};

// stat follows symbolic links, so a link to a directory counts as one; a missing path gives false.
bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Writes data through a new output file and gives it its name; false when it was skipped.
bool write_output(OutputFiles* files, const char* name, const std::string& data) {
    OutputFile output;
    // A skipped file returns here, before anything is written, committed or closed.
    if (!open_output_file(files, name, &output)) return false;
    fputs(data.c_str(), output.file.stream);
    // Until the commit, the data does not stand under the requested name. The close follows
    // whether or not the commit succeeded.
    bool named = commit_output_file(name, &output);
    close_output_file(&output);
    return named;
}

TEST(MemberDirectory, MissingLevelsAreReportedDeepestFirstAndMadeTopDown) {
    // whole tells whether the last component is a directory too: "a\\b\\c\\file" without it makes
    // a/b/c, while "x\\y" with it makes x/y. A trailing separator, as in "docs\\", adds no further
    // level.
    struct Case { const char* path; bool whole; bool quiet; const char* messages; const char* made; };
    const Case cases[] = {
        {"a\\b\\c\\file", false, false,
         "pemrix Making Directory a\\b\\c\npemrix Making Directory a\\b\npemrix Making Directory a\n", "a/b/c"},
        {"a/b/file", false, false, "pemrix Making Directory a/b\npemrix Making Directory a\n", "a/b"},
        {"a\\b\\c\\file", false, true, "", "a/b/c"},
        {"docs\\", true, false, "pemrix Making Directory docs\n", "docs"},
        {"x\\y", true, false, "pemrix Making Directory x\\y\npemrix Making Directory x\n", "x/y"},
    };
    for (const Case& c : cases) {
        // Each case needs an empty directory of its own: a/b left over from the first case would
        // silence the messages expected of the second.
        InScratch scratch;
        settings_for_parsing().quiet = c.quiet;
        errno = ENOENT;  // a stale error code must not turn the reports into error lines
        testing::internal::CaptureStderr();
        int directory = open_member_directory(c.path, c.whole);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.path;
        EXPECT_GE(directory, 0) << c.path;
        close_member_directory(directory);
        EXPECT_TRUE(is_directory(c.made)) << c.path;
        EXPECT_FALSE(file_exists(std::string(c.made) + "/file")) << "the last component is never made";
        EXPECT_FALSE(problem_reported()) << c.path;
    }
}

TEST(MemberDirectory, WhatCannotBecomeADirectoryIsReportedWithItsReason) {
    // Three kinds of obstacle or help stand ready: a regular file, a real directory, and a link
    // that leads out of the scratch directory.
    InScratch scratch;
    write_file("plain", "x");
    mkdir("present", 0777);
    ScratchDir outside;
    ASSERT_EQ(symlink(outside.path.c_str(), "up"), 0);
    struct Case { const char* path; bool opened; const char* messages; };
    for (Case c : {Case{"no-separator", true, ""}, Case{"present\\x", true, ""},
                   Case{"plain\\x", false, "pemrix plain\\x: Not a directory\n"},
                   Case{"plain\\deeper\\x", false, "pemrix plain\\deeper\\x: Not a directory\n"},
                   Case{"up\\x", false, "pemrix Error: up\\x - Unsafe path, skipped\n"},
                   Case{"up\\new\\x", false, "pemrix Error: up\\new\\x - Unsafe path, skipped\n"}}) {
        testing::internal::CaptureStderr();
        int directory = open_member_directory(c.path, false);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.path;
        // Only -1 means refusal. "no-separator" has no directory part, so nothing has to be made
        // for it and the call still succeeds.
        EXPECT_EQ(directory != -1, c.opened) << c.path;
        close_member_directory(directory);
    }
    EXPECT_FALSE(file_exists("plain/deeper"));
    EXPECT_FALSE(file_exists(outside / "new")) << "nothing is made through the link";
}

TEST(OutputFile, CreatesTheFileAndItsMissingDirectories) {
    InScratch scratch;
    OutputFiles files;
    // Quiet keeps the reports about the two new directories out of the test's output.
    settings_for_parsing().quiet = 1;
    EXPECT_TRUE(write_output(&files, "new\\dir\\file.txt", "data"));
    EXPECT_EQ(to_string(read_file("new/dir/file.txt")), "data");
}

// The new content takes the name in one step: another hard link to the old file keeps the
// old content, and a file that is never committed leaves the name as it was.
TEST(OutputFile, ReplacesAnExistingFileWithoutWritingThroughIt) {
    InScratch scratch;
    OutputFiles files;
    // With force on, no overwrite question is asked, which is why standard error must stay empty
    // below.
    settings_for_parsing().force = 1;
    write_file("old.txt", "much longer old content");
    // Both names now share one file, so writing into it in place would change other-name.txt as
    // well. The old text has 23 characters and the new one 3, so a missing truncation would show
    // too.
    ASSERT_EQ(link("old.txt", "other-name.txt"), 0);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(write_output(&files, "old.txt", "new"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(to_string(read_file("old.txt")), "new");
    EXPECT_EQ(to_string(read_file("other-name.txt")), "much longer old content");

    OutputFile dropped;
    ASSERT_TRUE(open_output_file(&files, "old.txt", &dropped));
    fputs("never named", dropped.file.stream);
    // Closing without a commit must discard the data, and the listing below must find no trace of
    // it.
    close_output_file(&dropped);
    EXPECT_EQ(to_string(read_file("old.txt")), "new");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) names.push_back(entry.path().filename());
    // A directory iterator returns entries in no fixed order, so they are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"old.txt", "other-name.txt"})) << "no temporary file is left";
}

// During a run directories stay open for the files after them: more directories than are
// kept at once, taken in turn again and again, and one held by an open file while all the
// others come and go; every file lands where its name says.
TEST(OutputFile, KeptDirectoriesServeEveryFileOfARun) {
    InScratch scratch;
    settings_for_parsing().quiet = 1;
    OutputFiles files;
    begin_output_files(&files);
    OutputFile held;
    // This file stays open across the 240 writes below (3 rounds of 80 directories), and its own
    // directory d0 is used again in each round.
    ASSERT_TRUE(open_output_file(&files, "d0\\held", &held));
    for (int round = 0; round < 3; ++round) {
        for (int d = 0; d < 80; ++d) {
            std::string name = "d" + std::to_string(d) + "\\f" + std::to_string(round);
            // Each file contains its own name, so one that landed in the wrong directory is found
            // by its content: d7/f2 must hold "d7\\f2".
            EXPECT_TRUE(write_output(&files, name.c_str(), name)) << name;
        }
    }
    fputs("held", held.file.stream);
    EXPECT_TRUE(commit_output_file("d0\\held", &held));
    close_output_file(&held);
    end_output_files(&files);
    EXPECT_EQ(to_string(read_file("d0/held")), "held");
    for (int round = 0; round < 3; ++round) {
        for (int d = 0; d < 80; ++d) {
            std::string name = "d" + std::to_string(d) + "\\f" + std::to_string(round);
            std::string path = "d" + std::to_string(d) + "/f" + std::to_string(round);
            EXPECT_EQ(to_string(read_file(path)), name);
        }
    }
}

// "All" answers the questions of its own extraction only: a later one in the same process
// asks again (it once switched option f on for good).
TEST(OutputFile, TheAnswerAllHoldsForItsOwnExtractionOnly) {
    InScratch scratch;
    settings_for_parsing().quiet = 1;
    // One line for each question expected: "a" is read for one.txt and "n" for three.txt. A
    // question about two.txt would use up the "n".
    write_file("answers", "a\nn\n");
    ASSERT_NE(freopen("answers", "r", stdin), nullptr);
    for (const char* name : {"one.txt", "two.txt", "three.txt"}) write_file(name, "old");
    OutputFiles first;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(write_output(&first, "one.txt", "new"));
    EXPECT_TRUE(write_output(&first, "two.txt", "new"));
    // Two files were replaced but only one question appears, because the answer to the first also
    // covers two.txt.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "one.txt OverWrite ?(Yes/No/All) ");
    // A new OutputFiles stands for a later extraction; the earlier "All" must not reach it, so
    // three.txt is asked about and kept.
    OutputFiles second;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_output(&second, "three.txt", "new"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "three.txt OverWrite ?(Yes/No/All) ");
    EXPECT_EQ(to_string(read_file("two.txt")), "new");
    EXPECT_EQ(to_string(read_file("three.txt")), "old");
    // The answer must not leak into the global setting, which later extractions also read.
    EXPECT_EQ(settings.force, 0);
}

TEST(OutputFile, ADirectoryOfTheNameIsLeftAloneAndReported) {
    InScratch scratch;
    OutputFiles files;
    mkdir("taken", 0777);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(write_output(&files, "taken", "x"));
    // The refusal is the whole output: no overwrite question comes before it, although force is
    // off.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pemrix Error: taken - not a regular file stands there, skipped\n");
    EXPECT_TRUE(is_directory("taken"));
    EXPECT_TRUE(problem_reported());
}

TEST(OutputFile, NeverWritesThroughASymbolicLink) {
    InScratch scratch;
    OutputFiles files;
    // Force removes the overwrite question, so even a user who agreed to every replacement gets
    // the refusal.
    settings_for_parsing().force = 1;
    ScratchDir outside;
    write_file(outside / "victim", "keep");
    ASSERT_EQ(symlink((outside / "victim").c_str(), "link"), 0);
    // The target does not exist, yet an ordinary creating open would follow the link and make it
    // outside; the last check of this test looks for that.
    ASSERT_EQ(symlink((outside / "absent").c_str(), "dangling"), 0);
    // Here the link is a directory component, so "away\\victim" would reach the outside file
    // although its last component is no link. "sub\\link" is the reverse: a real directory with a
    // link as the last component.
    ASSERT_EQ(symlink(outside.path.c_str(), "away"), 0);
    mkdir("sub", 0777);
    ASSERT_EQ(symlink((outside / "victim").c_str(), "sub/link"), 0);
    struct Case { const char* name; const char* message; };
    for (Case c : {Case{"link", "pemrix Error: link - Unsafe path, skipped\n"},
                   Case{"dangling", "pemrix Error: dangling - Unsafe path, skipped\n"},
                   Case{"sub\\link", "pemrix Error: sub\\link - Unsafe path, skipped\n"},
                   Case{"away\\victim", "pemrix Error: away\\victim - Unsafe path, skipped\n"}}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(write_output(&files, c.name, "overwritten")) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    EXPECT_EQ(to_string(read_file(outside / "victim")), "keep");
    EXPECT_FALSE(file_exists(outside / "absent"));
}

}  // namespace
