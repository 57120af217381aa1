// Command m: the moved files and directories are erased after the new archive is in
// place; whatever cannot be erased, or was not archived, is reported and stays.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
