// Directory gathering: joined and sorted paths, the snapshot reader, the order in which
// paths meet an archive's members, and the guard against directory loops.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "select/dir_reader.h"
#include "select/gather.h"
#include "select/tree_guard.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Runs each case inside a scratch directory made the current one, so relative paths work.
struct InScratch {
    ScratchDir scratch;
    std::string previous;
    InScratch() {
        char buffer[4096];
        // Falls back to the root when the current directory cannot be read, so the destructor
        // still has somewhere to go.
        previous = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(::chdir(scratch.path.c_str()), 0);
        // Gathering leaves out the paths named in the settings, so values from an earlier test
        // could hide entries here.
        reset_settings();
    }
    // The destructor body runs before the members are destroyed, so the process has left the
    // scratch directory by the time scratch goes.
    ~InScratch() {
        int ignored = ::chdir(previous.c_str());
        (void)ignored;
    }
    void file(const std::string& path) const { write_file(scratch / path, "x"); }
    void dir(const std::string& path) const { ::mkdir((scratch / path).c_str(), 0755); }
};

// Copies the names before freeing the list, which is the caller's to free only when the result is
// nonzero. The count starts at -1, so a failed call passes only if it really sets the count to 0.
std::vector<std::string> gathered(const char* directory, int* result) {
    int32_t count = -1;
    char** names = nullptr;
    *result = gather_directory(directory, &count, &names);
    std::vector<std::string> list(names, names + (count > 0 ? count : 0));
    if (*result) free_name_list(count, names);
    else EXPECT_EQ(count, 0) << directory;
    return list;
}

// A backslash is added only if the typed path does not already end in a separator of either kind,
// and "." adds no prefix at all. The path is not tidied: sub/inner/.. lists sub, but its names
// keep the sub/inner/.. in front.
TEST(GatherDirectory, JoinsEachEntryToThePathAsTyped) {
    struct Case {
        const char* directory;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {".", {"a.txt", "sub"}},
        {"sub", {"sub\\b.txt", "sub\\inner"}},
        {"sub/", {"sub/b.txt", "sub/inner"}},
        {"sub\\", {"sub\\b.txt", "sub\\inner"}},
        {"sub/inner", {"sub/inner\\c.txt"}},
        {"sub/inner/..", {"sub/inner/..\\b.txt", "sub/inner/..\\inner"}},
    };
    InScratch s;
    s.file("a.txt");
    s.dir("sub");
    s.file("sub/b.txt");
    s.dir("sub/inner");
    s.file("sub/inner/c.txt");
    for (const Case& c : cases) {
        int result = 0;
        EXPECT_EQ(gathered(c.directory, &result), c.expected) << c.directory;
        EXPECT_EQ(result, 1) << c.directory;
    }
}

TEST(GatherDirectory, TheRootIsJoinedWithoutADoubledSeparator) {
    reset_settings();
    int result = 0;
    std::vector<std::string> list = gathered("/", &result);
    EXPECT_EQ(result, 1);
    ASSERT_FALSE(list.empty());
    for (const std::string& path : list) {
        EXPECT_EQ(path[0], '/') << path;
        EXPECT_NE(path[1], '/') << path;
    }
}

TEST(GatherDirectory, WhatIsNotAListableDirectoryGivesNothing) {
    InScratch s;
    s.file("plain");
    s.dir("empty");
    // The star is taken as a literal name and not expanded, so it is simply missing.
    for (const char* path : {"missing", "plain", "missing/deeper", "*"}) {
        // Starts at the opposite of the expected answer, so a call that never set it would fail
        // the check.
        int result = 1;
        EXPECT_EQ(gathered(path, &result), std::vector<std::string>{}) << path;
        EXPECT_EQ(result, 0) << path;
    }
    int result = 0;
    EXPECT_EQ(gathered("empty", &result), std::vector<std::string>{});
    EXPECT_EQ(result, 1) << "an empty directory is a listing of nothing";
}

// Fixes the direction of the folding too: the underscore (95) sorts before a (97) but after A
// (65), so _under comes ahead of alpha only when letters are compared in lower case.
TEST(GatherDirectory, SortsByNameWithCaseFoldedAndKeepsHiddenEntriesAndSubdirectories) {
    InScratch s;
    for (const char* name : {"Gamma", "alpha", "Beta", ".hidden", "_under", "Zeta"}) s.file(name);
    s.dir("dir");
    int result = 0;
    EXPECT_EQ(gathered(".", &result),
              (std::vector<std::string>{".hidden", "_under", "alpha", "Beta", "dir", "Gamma", "Zeta"}));
}

// Entries are compared by their joined path. Gathering "." gives arc.lzh, which equals the archive
// name, while gathering sub gives sub\arc.lzh, which does not.
TEST(GatherDirectory, LeavesOutTheArchiveAndTheTemporaryArchiveByTheirPaths) {
    InScratch s;
    for (const char* name : {"arc.lzh", "lhAbCdEf", "keep.txt"}) s.file(name);
    s.dir("sub");
    s.file("sub/arc.lzh");
    settings.archive_name = "arc.lzh";
    std::strcpy(settings.temp_archive_path, "lhAbCdEf");
    int result = 0;
    EXPECT_EQ(gathered(".", &result), (std::vector<std::string>{"keep.txt", "sub"}));
    // A file of the same name in another directory is not the archive.
    EXPECT_EQ(gathered("sub", &result), std::vector<std::string>{"sub\\arc.lzh"});
    // With the archive now in sub, the top-level arc.lzh is listed again and sub has nothing left.
    // The temporary archive's path is still set, so lhAbCdEf stays out.
    settings.archive_name = "sub\\arc.lzh";
    EXPECT_EQ(gathered(".", &result), (std::vector<std::string>{"arc.lzh", "keep.txt", "sub"}));
    EXPECT_EQ(gathered("sub", &result), std::vector<std::string>{});
}

TEST(GatherDirectory, ListsMoreEntriesThanOneGrowthStepAndMoreThanASixteenBitCount) {
    InScratch s;
    s.dir("many");
    // Above 32767, the most a signed 16-bit count can hold; 33000 would wrap to -32536. The
    // five-digit names make sorted order the same as numeric order, so the last one is f32999.
    const int total = 33000;
    for (int i = 0; i < total; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "many/f%05d", i);
        FILE* f = std::fopen((s.scratch / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    int32_t count = 0;
    char** names = nullptr;
    ASSERT_EQ(gather_directory("many", &count, &names), 1);
    EXPECT_EQ(count, total);
    EXPECT_STREQ(names[0], "many\\f00000");
    EXPECT_STREQ(names[total - 1], "many\\f32999");
    free_name_list(count, names);
}

TEST(DirReader, TakesASnapshotWhenOpened) {
    InScratch s;
    s.dir("d");
    s.file("d/one");
    DirListing* listing = open_dir("d");
    ASSERT_NE(listing, nullptr);
    s.file("d/two");                                // made after the listing: not seen
    ASSERT_EQ(::unlink((s.scratch / "d/one").c_str()), 0);  // removed after it: still seen
    std::vector<std::string> names;
    while (DirEntry* entry = read_dir(listing)) {
        EXPECT_EQ(entry->name_length, (int16_t)std::strlen(entry->name));
        names.push_back(entry->name);
    }
    close_dir(listing);
    EXPECT_EQ(names, std::vector<std::string>{"one"});
    EXPECT_EQ(open_dir("d/two"), nullptr) << "a file is no directory";
    EXPECT_EQ(open_dir("nothing"), nullptr);
}

TEST(DirReader, ListingsNest) {
    InScratch s;
    s.dir("a");
    s.dir("b");
    s.file("a/1");
    s.file("a/2");
    s.file("b/3");
    DirListing* outer = open_dir("a");
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(read_dir(outer), nullptr);
    DirListing* inner = open_dir("b");
    ASSERT_NE(inner, nullptr);
    DirEntry* only = read_dir(inner);
    ASSERT_NE(only, nullptr);
    EXPECT_STREQ(only->name, "3");
    EXPECT_EQ(read_dir(inner), nullptr);
    close_dir(inner);
    EXPECT_NE(read_dir(outer), nullptr) << "the outer listing goes on after the inner one";
    // Two files, two entries: the listing does not return "." and "..".
    EXPECT_EQ(read_dir(outer), nullptr);
    close_dir(outer);
}

// The link d/e/up leads to "..", which seen from d/e is d itself, so three different paths here
// name one directory. A refused enter records nothing and needs no leave; each accepted one is
// paired with a leave, which drops the directory entered last. The guard's state outlives the
// calls, so the test must end with all of them undone.
TEST(TreeGuard, RefusesADirectoryAlreadyBeingDescendedWhateverItsPath) {
    InScratch s;
    s.dir("d");
    s.dir("d/e");
    ASSERT_EQ(::symlink("..", (s.scratch / "d/e/up").c_str()), 0);
    ASSERT_EQ(enter_directory("d"), 1);
    ASSERT_EQ(enter_directory("d/e"), 1);
    EXPECT_EQ(enter_directory("d/e/up"), 0);
    EXPECT_EQ(enter_directory("./d"), 0);
    leave_directory();
    EXPECT_EQ(enter_directory("d/e/up/e"), 1) << "d/e is no longer being descended";
    leave_directory();
    leave_directory();
    EXPECT_EQ(enter_directory("d/e/up"), 1);
    leave_directory();
}

}  // namespace
