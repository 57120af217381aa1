// Output files and their directories, run inside a scratch directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/output.h"
#include "base/settings.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Runs the test inside a fresh directory with settings at their start values.
struct InScratch {
    ScratchDir dir;
    std::string previous;
    InScratch() {
        char buffer[4096];
        previous = getcwd(buffer, sizeof buffer);
        EXPECT_EQ(chdir(dir.path.c_str()), 0);
        reset_settings();
    }
    ~InScratch() {
        EXPECT_EQ(chdir(previous.c_str()), 0);
        reset_settings();
    }
};

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(ParentDirs, MissingLevelsAreReportedDeepestFirstAndMadeTopDown) {
    struct Case { const char* path; bool quiet; const char* messages; };
    const Case cases[] = {
        {"a\\b\\c\\file", false,
         "pemrix Making Directory a\\b\\c\npemrix Making Directory a\\b\npemrix Making Directory a\n"},
        {"a/b/file", false, "pemrix Making Directory a/b\npemrix Making Directory a\n"},
        {"a\\b\\c\\file", true, ""},
        {"docs\\", false, "pemrix Making Directory docs\n"},
    };
    for (const Case& c : cases) {
        InScratch scratch;
        settings.quiet = c.quiet;
        errno = ENOENT;  // a stale error code must not turn the reports into error lines
        testing::internal::CaptureStderr();
        EXPECT_EQ(make_parent_dirs(c.path), 1) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.path;
        std::string directory = c.path;
        for (char& ch : directory) if (ch == '\\') ch = '/';
        directory = directory.substr(0, directory.rfind('/'));
        EXPECT_TRUE(is_directory(directory)) << c.path;
        EXPECT_FALSE(file_exists(directory + "/file")) << "the last component is never made";
    }
}

TEST(ParentDirs, RefusesWhatCannotBecomeADirectory) {
    InScratch scratch;
    write_file("plain", "x");
    mkdir("present", 0777);
    struct Case { const char* path; int result; const char* messages; };
    for (Case c : {Case{"no-separator", 0, ""}, Case{"plain\\x", 0, ""},
                   Case{"plain\\deeper\\x", 0, "pemrix Making Directory plain\\deeper\n"},
                   Case{"present\\x", 1, ""}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(make_parent_dirs(c.path), c.result) << c.path;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages) << c.path;
    }
    EXPECT_FALSE(file_exists("plain/deeper"));
}

TEST(OutputFile, CreatesTheFileAndItsMissingDirectories) {
    InScratch scratch;
    settings.quiet = 1;
    FILE* stream = open_output_file("new\\dir\\file.txt");
    ASSERT_NE(stream, nullptr);
    fputs("data", stream);
    fclose(stream);
    EXPECT_EQ(to_string(read_file("new/dir/file.txt")), "data");
}

TEST(OutputFile, ForceTruncatesAnExistingFileWithoutAsking) {
    InScratch scratch;
    settings.force = 1;
    write_file("old.txt", "much longer old content");
    testing::internal::CaptureStderr();
    FILE* stream = open_output_file("old.txt");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_NE(stream, nullptr);
    fputs("new", stream);
    fclose(stream);
    EXPECT_EQ(to_string(read_file("old.txt")), "new");
}

TEST(OutputFile, ADirectoryOfTheNameIsLeftAloneAndReported) {
    InScratch scratch;
    mkdir("taken", 0777);
    testing::internal::CaptureStderr();
    EXPECT_EQ(open_output_file("taken"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pemrix Error: taken - not a regular file stands there, skipped\n");
    EXPECT_TRUE(is_directory("taken"));
    EXPECT_NE(settings.problem_reported, 0);
}

TEST(OutputFile, NeverWritesThroughASymbolicLinkAtTheName) {
    InScratch scratch;
    settings.force = 1;
    ScratchDir outside;
    write_file(outside / "victim", "keep");
    ASSERT_EQ(symlink((outside / "victim").c_str(), "link"), 0);
    ASSERT_EQ(symlink((outside / "absent").c_str(), "dangling"), 0);
    mkdir("sub", 0777);
    ASSERT_EQ(symlink((outside / "victim").c_str(), "sub/link"), 0);
    struct Case { const char* name; const char* message; };
    for (Case c : {Case{"link", "pemrix Error: link - Unsafe path, skipped\n"},
                   Case{"dangling", "pemrix Error: dangling - Unsafe path, skipped\n"},
                   Case{"sub\\link", "pemrix Error: sub\\link - Unsafe path, skipped\n"}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(open_output_file(c.name), nullptr) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
    EXPECT_EQ(to_string(read_file(outside / "victim")), "keep");
    EXPECT_FALSE(file_exists(outside / "absent"));
}

}  // namespace
