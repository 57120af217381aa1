// Directory gathering: joined and sorted paths, the system's listing, the order in which
// paths meet an archive's members, and the guard against directory loops.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "platform/find.h"
#include "select/gather.h"
#include "select/tree_guard.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Runs each case inside a scratch directory made the current one, so relative paths work.
struct InScratch {
    // Members are destroyed after the destructor body has run, so the process has already left the
    // directory when scratch goes away.
    ScratchDir scratch;
    std::string previous;
    InScratch() {
        char buffer[4096];
        previous = ::getcwd(buffer, sizeof buffer) ? buffer : "/";
        EXPECT_EQ(::chdir(scratch.path.c_str()), 0);
        reset_settings();
    }
    ~InScratch() {
        int ignored = ::chdir(previous.c_str());
        (void)ignored;
    }
    void file(const std::string& path) const { write_file(scratch / path, "x"); }
    // mkdir makes one level only and its result is dropped, so a case creates a parent before its
    // children: sub first, then sub/inner.
    void dir(const std::string& path) const { ::mkdir((scratch / path).c_str(), 0755); }
};

// Turns the cause into a yes or no: *result is 1 for cause 0, otherwise 0. A failed gathering must
// also bring no paths.
std::vector<std::string> gathered(const char* directory, int* result, LeftOutPaths left_out = {nullptr, nullptr}) {
    DirectoryEntries entries = gather_directory(directory, left_out);
    *result = entries.cause == 0;
    if (!*result) EXPECT_TRUE(entries.paths.empty()) << directory;
    return entries.paths;
}

TEST(GatherDirectory, JoinsEachEntryToThePathAsTyped) {
    struct Case {
        const char* directory;
        std::vector<std::string> expected;
    };
    // A backslash is put in only where the typed path lacks a separator at its end; the typed text
    // is otherwise kept. So sub/ gives sub/b.txt, and sub/inner/.. stays unresolved although it
    // lists the entries of sub. A lone dot adds no prefix.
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
    // What the root holds differs between machines, so only the shape of the paths is checked: one
    // leading slash, then a character that is no slash.
    for (const std::string& path : list) {
        EXPECT_EQ(path[0], '/') << path;
        EXPECT_NE(path[1], '/') << path;
    }
}

TEST(GatherDirectory, WhatIsNotAListableDirectoryGivesNothing) {
    InScratch s;
    s.file("plain");
    s.dir("empty");
    for (const char* path : {"missing", "plain", "missing/deeper", "*"}) {
        int result = 1;
        EXPECT_EQ(gathered(path, &result), std::vector<std::string>{}) << path;
        EXPECT_EQ(result, 0) << path;
    }
    int result = 0;
    EXPECT_EQ(gathered("empty", &result), std::vector<std::string>{});
    EXPECT_EQ(result, 1) << "an empty directory is a listing of nothing";
}

TEST(GatherDirectory, SortsByNameWithCaseFoldedAndKeepsHiddenEntriesAndSubdirectories) {
    InScratch s;
    for (const char* name : {"Gamma", "alpha", "Beta", ".hidden", "_under", "Zeta"}) s.file(name);
    s.dir("dir");
    int result = 0;
    // Plain byte order would put Beta, Gamma and Zeta before alpha. The place of _under also shows
    // that letters are folded to lower case: the underscore is 0x5F, below a (0x61) but above Z
    // (0x5A), so folding to upper case would move it to the end.
    EXPECT_EQ(gathered(".", &result),
              (std::vector<std::string>{".hidden", "_under", "alpha", "Beta", "dir", "Gamma", "Zeta"}));
}

TEST(GatherDirectory, LeavesOutTheArchiveAndTheTemporaryArchiveByTheirPaths) {
    InScratch s;
    for (const char* name : {"arc.lzh", "lhAbCdEf", "keep.txt"}) s.file(name);
    s.dir("sub");
    s.file("sub/arc.lzh");
    LeftOutPaths left_out{"arc.lzh", "lhAbCdEf"};
    int result = 0;
    EXPECT_EQ(gathered(".", &result, left_out), (std::vector<std::string>{"keep.txt", "sub"}));
    // A file of the same name in another directory is not the archive.
    EXPECT_EQ(gathered("sub", &result, left_out), std::vector<std::string>{"sub\\arc.lzh"});
    // The comparison is on the joined path, backslash included. Now arc.lzh at the top is listed
    // again and the one in sub is dropped, while lhAbCdEf stays left out through the second path.
    left_out.archive = "sub\\arc.lzh";
    EXPECT_EQ(gathered(".", &result, left_out), (std::vector<std::string>{"arc.lzh", "keep.txt", "sub"}));
    EXPECT_EQ(gathered("sub", &result, left_out), std::vector<std::string>{});
}

TEST(GatherDirectory, ListsMoreEntriesThanOneGrowthStepAndMoreThanASixteenBitCount) {
    InScratch s;
    s.dir("many");
    // Above 32767, the largest signed 16-bit count.
    const int total = 33000;
    for (int i = 0; i < total; ++i) {
        char name[32];
        // Five digits with leading zeros make name order equal number order, so the first and last
        // paths are known in advance.
        std::snprintf(name, sizeof name, "many/f%05d", i);
        FILE* f = std::fopen((s.scratch / name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fclose(f);
    }
    DirectoryEntries entries = gather_directory("many", LeftOutPaths{nullptr, nullptr});
    ASSERT_EQ(entries.cause, 0);
    ASSERT_EQ(entries.paths.size(), (size_t)total);
    EXPECT_EQ(entries.paths.front(), "many\\f00000");
    EXPECT_EQ(entries.paths.back(), "many\\f32999");
}

// The system's listing: every entry but "." and "..", hidden ones too; why it failed
// otherwise, with nothing listed.
TEST(ListDirectory, ListsEveryEntryOrSaysWhyNot) {
    InScratch s;
    s.dir("d");
    s.file("d/one");
    s.file("d/.hidden");
    s.dir("d/sub");
    // The old element proves that the listing replaces the vector's content instead of adding to
    // it.
    std::vector<std::string> names{"left over"};
    ASSERT_EQ(list_directory("d", &names), 0);
    // The order of a raw directory listing depends on the file system, so the names are sorted
    // before they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden", "one", "sub"}));
    struct Case {
        const char* path;
        int cause;
    };
    for (const Case& c : {Case{"d/one", ENOTDIR}, Case{"nothing", ENOENT}}) {
        names = {"left over"};
        EXPECT_EQ(list_directory(c.path, &names), c.cause) << c.path;
        EXPECT_TRUE(names.empty()) << c.path;
        DirectoryEntries entries = gather_directory(c.path, LeftOutPaths{nullptr, nullptr});
        EXPECT_EQ(entries.cause, c.cause) << c.path;
        EXPECT_TRUE(entries.paths.empty()) << c.path;
    }
}

TEST(TreeGuard, RefusesADirectoryAlreadyBeingDescendedWhateverItsPath) {
    InScratch s;
    s.dir("d");
    s.dir("d/e");
    // The target is resolved from the link's own directory, d/e, so d/e/up is d again and a walk
    // following it would never end.
    ASSERT_EQ(::symlink("..", (s.scratch / "d/e/up").c_str()), 0);
    TreeGuard guard;
    ASSERT_TRUE(enter_directory(&guard, "d"));
    ASSERT_TRUE(enter_directory(&guard, "d/e"));
    EXPECT_FALSE(enter_directory(&guard, "d/e/up"));
    EXPECT_FALSE(enter_directory(&guard, "./d"));
    // Takes no path: it ends the directory entered last, here d/e. The two refused calls above
    // added nothing, so they need no leave of their own.
    leave_directory(&guard);
    EXPECT_TRUE(enter_directory(&guard, "d/e/up/e")) << "d/e is no longer being descended";
    leave_directory(&guard);
    leave_directory(&guard);
    EXPECT_TRUE(enter_directory(&guard, "d/e/up"));
    leave_directory(&guard);
    TreeGuard other;
    EXPECT_TRUE(enter_directory(&other, "d")) << "each walk has a guard of its own";
}

}  // namespace
