// Command m: the moved files and directories are erased after the new archive is in
// place; whatever cannot be erased, or was not archived, is reported and stays.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "fault_harness.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// The merge meets d.txt before the entries of d (archive order); the erasing goes by the
// arguments as sorted by name: d with its contents, then d.txt.
TEST(MoveCommand, ADirectoryIsErasedContentsFirst) {
    Workspace w;
    w.directory("d/sub");
    w.file("d/a.txt", "");
    w.file("d/sub/b.txt", "");
    w.file("c.txt", "");
    w.file("d.txt", "");
    RunResult r = w.run({"m", "arc", "d", "c.txt", "d.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "c.txt - not frozen\nd.txt - not frozen\nd\\a.txt - not frozen\nd\\sub\\b.txt - not frozen\n"
              "Erasing...\n"
              "c.txt - Removed\nd\\a.txt - Removed\nd\\sub\\b.txt - Removed\nd\\sub - Removed\nd - Removed\n"
              "d.txt - Removed\n");
    EXPECT_EQ(entries(w.work), std::vector<std::string>{"arc.lzh"});
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))),
              (std::vector<std::string>{"c.txt", "d.txt", "d\\a.txt", "d\\sub\\b.txt"}));
}

TEST(MoveCommand, QuietErasesWithoutConfirmations) {
    Workspace w;
    w.directory("d");
    w.file("d/a.txt", "");
    RunResult r = w.run({"mq", "arc", "d"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "d\\a.txt - not frozen\n");
    EXPECT_EQ(entries(w.work), std::vector<std::string>{"arc.lzh"});
}

// What cannot be erased is reported, the rest is still erased, and the run ends with 0.
TEST(MoveCommand, WhatCannotBeErasedIsReportedAndTheRestErased) {
    Workspace w;
    w.directory("d");
    w.file("d/a.txt", "");
    w.file("d/b.txt", "");
    ASSERT_EQ(::symlink("nowhere", w.at("d/gone").c_str()), 0);  // listed, but no file behind it
    ASSERT_EQ(::mkfifo(w.at("d/pipe").c_str(), 0644), 0);         // refused: never archived
    RunOptions o = w.options();
    o.timeout_seconds = 20;
    RunResult r = w.run_with({"mq", "arc", "d", "missing.txt"}, o);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err,
              "pemrix d\\gone: No such file or directory\n"
              "pemrix Error: d\\pipe - not a regular file\n"
              "pemrix missing.txt: No such file or directory\n"
              "Cannot access \"d\\gone\".\n"
              "Kept \"d\\pipe\": not archived.\n"
              "Cannot remove directory \"d\".\n"
              "Cannot access \"missing.txt\".\n");
    EXPECT_EQ(entries(w.at("d")), (std::vector<std::string>{"gone", "pipe"}));
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"d\\a.txt", "d\\b.txt"}));
}

// What --exclude leaves out is not moved: it stays where it is, with the directories that
// hold it, and that is no problem (the rest of a directory goes).
TEST(MoveCommand, ExcludedFilesStayWithTheirDirectories) {
    Workspace w;
    w.directory("d/keep");
    w.directory("d/gone");
    w.file("d/a.txt", "");
    w.file("d/b.c", "");
    w.file("d/keep/c.c", "");
    w.file("d/gone/e.txt", "");
    w.file("top.c", "");
    RunResult r = w.run({"--exclude=*.c", "m", "arc", "d", "top.c"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "d\\a.txt - not frozen\nd\\gone\\e.txt - not frozen\n"
              "Erasing...\n"
              "d\\a.txt - Removed\nd\\gone\\e.txt - Removed\nd\\gone - Removed\n");
    EXPECT_EQ(entries(w.work), (std::vector<std::string>{"arc.lzh", "d", "top.c"}));
    EXPECT_EQ(entries(w.at("d")), (std::vector<std::string>{"b.c", "keep"}));
    EXPECT_EQ(entries(w.at("d/keep")), std::vector<std::string>{"c.c"});
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))),
              (std::vector<std::string>{"d\\a.txt", "d\\gone\\e.txt"}));
}

// A file named twice, or inside a directory that is named too, is moved once and no
// problem; one that was never there still is.
TEST(MoveCommand, AFileNamedTwiceIsErasedOnceWithoutAProblem) {
    Workspace w;
    w.directory("d");
    w.file("d/b.txt", "b");
    w.file("a.txt", "a");
    RunResult r = w.run({"mq", "arc", "a.txt", "./a.txt", "d", "d/b.txt", "d/"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(entries(w.work), (std::vector<std::string>{"arc.lzh"}));
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"a.txt", "d\\b.txt"}));
    RunResult missing = w.run({"mq", "arc", "a.txt"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_EQ(missing.err, "pemrix a.txt: No such file or directory\nCannot access \"a.txt\".\n");
}

// Permissions stop nothing for root: a run as root becomes another user for them.
void become_nobody() {
    if (::geteuid() != 0) return;
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
        ::_exit(125);
    }
}

// A folder inside a tree that cannot be opened (no read permission) or read to its end (a
// failed read of its entries) is reported with the system's reason, like any file that
// cannot be archived; under m nothing beneath it is erased, and the rest of the tree goes.
TEST(MoveCommand, AFolderThatCannotBeReadIsReportedAndNothingBeneathItErased) {
    struct Case {
        const char* label;
        mode_t mode;       // of tree/secret
        bool failed_read;  // its second read of entries fails (EIO)
        const char* reason;
    };
    const Case cases[] = {
        {"mode 000", 0000, false, "Permission denied"},
        {"mode 311", 0311, false, "Permission denied"},
        {"a failed read", 0777, true, "Input/output error"},
    };
    for (const Case& c : cases) {
        for (const char* letters : {"a", "m"}) {
            SCOPED_TRACE(std::string(c.label) + ", " + letters);
            if (c.failed_read && !fault::strace_works()) GTEST_SKIP() << "strace is not available here";
            Workspace w;
            for (const std::string& dir : {w.scratch.path, w.work, w.tmp}) ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
            for (const char* dir : {"tree", "tree/open", "tree/secret"}) w.directory(dir);
            w.file("tree/a.txt", "a");
            w.file("tree/open/o.txt", "o");
            // Enough entries that reading them takes more than one call.
            int hidden = c.failed_read ? 3000 : 1;
            for (int i = 0; i < hidden; ++i) w.file("tree/secret/hidden-file-number-" + std::to_string(i), "h");
            for (const char* dir : {"tree", "tree/open", "tree/secret"}) ASSERT_EQ(::chmod(w.at(dir).c_str(), 0777), 0);
            ASSERT_EQ(::chmod(w.at("tree/secret").c_str(), c.mode), 0);
            int exit_code = -1;
            std::string err;
            if (c.failed_read) {
                fault::StraceRun run = fault::run_under_strace(
                    w.work, w.tmp, w.scratch.path, {letters, "x.lzh", "tree"},
                    "-P '" + w.at("tree/secret") + "' -e trace=getdents64 -e inject=getdents64:error=EIO:when=2");
                exit_code = run.exit_code;
                err = run.err;
            } else {
                RunOptions o = w.options();
                o.before_exec = become_nobody;
                RunResult r = w.run_with({letters, "x.lzh", "tree"}, o);
                exit_code = r.exit_code;
                err = r.err;
            }
            ::chmod(w.at("tree/secret").c_str(), 0777);
            EXPECT_EQ(exit_code, 2) << err;
            // (Under strace the program is named by its whole path.)
            EXPECT_NE(err.find("pemrix tree\\secret: " + std::string(c.reason) + "\n"), std::string::npos) << err;
            EXPECT_EQ(member_names(read_archive(read_file(w.at("x.lzh")))),
                      (std::vector<std::string>{"tree\\a.txt", "tree\\open\\o.txt"}));
            EXPECT_TRUE(file_exists(w.at("tree/secret/hidden-file-number-0")));
            EXPECT_EQ(file_exists(w.at("tree/a.txt")), letters[0] != 'm');
            EXPECT_EQ(file_exists(w.at("tree/open")), letters[0] != 'm');
            if (letters[0] == 'm') {
                // The erase reads the folder again: where it still cannot, it says so.
                if (!c.failed_read) {
                    EXPECT_NE(err.find("Cannot open directory \"tree\\secret\".\n"), std::string::npos) << err;
                }
                EXPECT_EQ(std::distance(std::filesystem::directory_iterator(w.at("tree/secret")),
                                        std::filesystem::directory_iterator()),
                          hidden);
            }
        }
    }
}

TEST(MoveCommand, TheArchiveIsNeitherAddedToItselfNorErased) {
    Workspace w;
    w.directory("d");
    w.file("d/a.txt", "");
    w.file("b.txt", "");
    RunResult first = w.run({"mq", "d/arc.lzh", "b.txt"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    RunResult r = w.run({"mq", "d/arc.lzh", "d", "d/arc.lzh", "d/arc.bak"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    // The backup does not exist yet when the arguments are merged; it is not erased later.
    EXPECT_EQ(r.err, "pemrix d/arc.bak: No such file or directory\nCannot remove directory \"d\".\n");
    EXPECT_EQ(entries(w.at("d")), (std::vector<std::string>{"arc.bak", "arc.lzh"}));
    EXPECT_EQ(member_names(read_archive(read_file(w.at("d/arc.lzh")))), (std::vector<std::string>{"b.txt", "d\\a.txt"}));
    EXPECT_EQ(member_names(read_archive(read_file(w.at("d/arc.bak")))), std::vector<std::string>{"b.txt"});
}

}  // namespace
