// The long options that choose files and where members go: --exclude and --files-from
// (with --null) for the commands that add, --directory (-C) and --skip-existing for
// extraction, and the usage errors of options given where they do nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <sstream>

#include "extract_fixtures.h"

using namespace extract_fixtures;

namespace {

// tree/a.txt, tree/b.c, tree/sub/c.c, tree/sub/deep/d.txt and top.txt in the work directory.
void make_tree(const Workspace& w) {
    for (const char* d : {"tree", "tree/sub", "tree/sub/deep"}) ::mkdir(w.at(d).c_str(), 0777);
    for (const char* f : {"tree/a.txt", "tree/b.c", "tree/sub/c.c", "tree/sub/deep/d.txt", "top.txt"}) {
        write_file(w.at(f), std::string(f) + "\n");
    }
}

TEST(SelectOptions, ExcludeLeavesOutPathsAndNamesThatMatch) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> arguments;
        std::set<std::string> stored;
    };
    const Case cases[] = {
        {{"--exclude=*.c"}, {"tree", "top.txt"}, {"tree/a.txt", "tree/sub/deep/d.txt", "top.txt"}},  // by final name
        {{"--exclude=sub"}, {"tree"}, {"tree/a.txt", "tree/b.c"}},                      // a directory with its contents
        {{"--exclude=tree/sub/deep"}, {"tree"}, {"tree/a.txt", "tree/b.c", "tree/sub/c.c"}},  // by path
        {{"--exclude=tree/*.c"}, {"tree"}, {"tree/a.txt", "tree/sub/c.c", "tree/sub/deep/d.txt"}},
        {{"--exclude=**/*.txt", "--exclude=b.*"}, {"tree"}, {"tree/sub/c.c"}},         // repeated
        {{"--exclude=TOP.TXT"}, {"top.txt", "tree/a.txt"}, {"tree/a.txt"}},            // a named file too
        {{"--exclude=tree"}, {"./tree", "top.txt"}, {"top.txt"}},                      // by stored name
    };
    for (const Case& c : cases) {
        Workspace w;
        make_tree(w);
        for (const char* letters : {"aq", "cq"}) {
            std::vector<std::string> args = c.options;
            args.push_back(letters);
            args.push_back("x.lzh");
            args.insert(args.end(), c.arguments.begin(), c.arguments.end());
            RunResult r = w.run(args);
            EXPECT_EQ(r.exit_code, 0) << c.options[0] << " " << letters << r.err;
            EXPECT_EQ(listed_names(w.run({"lq", "x.lzh"}).out), c.stored) << c.options[0] << " " << letters;
            ::unlink(w.at("x.lzh").c_str());
        }
    }
    // u leaves an excluded file's member as it is.
    Workspace w;
    make_tree(w);
    ASSERT_EQ(w.run({"aq", "x.lzh", "tree"}).exit_code, 0);
    write_file(w.at("tree/b.c"), std::string("changed\n"));
    struct timespec later[2] = {{2000000000, 0}, {2000000000, 0}};
    ::utimensat(AT_FDCWD, w.at("tree/b.c").c_str(), later, 0);
    RunResult u = w.run({"--exclude=*.c", "uq", "x.lzh", "tree"});
    EXPECT_EQ(u.exit_code, 0) << u.err;
    EXPECT_EQ(w.run({"pq", "x.lzh", "tree/b.c"}).out, "tree/b.c\n");
}

TEST(SelectOptions, FilesFromTakesOneNameALineOrNulSeparatedNames) {
    Workspace w;
    make_tree(w);
    write_file(w.at("with space.txt"), std::string("s\n"));
    write_file(w.at("new\nline.txt"), std::string("n\n"));
    write_file(w.at("list"), std::string("top.txt\n\ntree/sub\nwith space.txt\n"));
    RunResult a = w.run({"--files-from=list", "aq", "x.lzh"});
    EXPECT_EQ(a.exit_code, 0) << a.err;
    EXPECT_EQ(listed_names(w.run({"lq", "x.lzh"}).out),
              (std::set<std::string>{"top.txt", "tree/sub/c.c", "tree/sub/deep/d.txt", "with space.txt"}));

    // Standard input, NUL-separated (a name may hold a line end), beside names on the command line.
    RunOptions options;
    options.directory = w.work;
    options.stdin_data = std::string("new\nline.txt\0tree/b.c\0", 22);
    RunResult n = run_pemrix({"--null", "--files-from=-", "aq", "y.lzh", "tree/a.txt"}, options);
    EXPECT_EQ(n.exit_code, 0) << n.err;
    RunResult p = w.run({"pq", "y.lzh"});
    EXPECT_EQ(p.out, "n\ntree/a.txt\ntree/b.c\n");

    // A name that is not there is reported like one on the command line; the rest is added.
    write_file(w.at("list2"), std::string("missing.txt\ntop.txt"));
    RunResult m = w.run({"--files-from=list2", "aq", "z.lzh"});
    EXPECT_EQ(m.exit_code, 2);
    EXPECT_NE(m.err.find("missing.txt"), std::string::npos) << m.err;
    EXPECT_EQ(listed_names(w.run({"lq", "z.lzh"}).out), (std::set<std::string>{"top.txt"}));

    // The names select members for the other commands too.
    write_file(w.at("names"), std::string("tree/sub\n"));
    EXPECT_EQ(w.run({"--files-from=names", "pq", "x.lzh"}).out, "tree/sub/c.c\ntree/sub/deep/d.txt\n");
}

TEST(SelectOptions, ExtractBeneathAnotherDirectory) {
    Workspace w;
    ::mkdir(w.at("out").c_str(), 0777);
    w.archive("t.lzh", {stored_member("a.txt", "A"), stored_member("sub\\b.txt", "B"),
                        stored_member("..\\up.txt", "UP")});
    RunResult x = w.run({"-C", "out", "xq", "t.lzh"});
    EXPECT_EQ(x.exit_code, 2);
    EXPECT_EQ(x.err, "pemrix Error: ..\\up.txt - Unsafe path, skipped\n");
    EXPECT_EQ(to_string(read_file(w.at("out/a.txt"))), "A");
    EXPECT_EQ(to_string(read_file(w.at("out/sub/b.txt"))), "B");
    EXPECT_FALSE(file_exists(w.at("a.txt")));
    EXPECT_FALSE(file_exists(w.at("up.txt")));
    EXPECT_EQ(entries_of(w.work), (std::vector<std::string>{"out", "t.lzh"}));

    // A link inside the directory is not followed out of it.
    ::mkdir(w.at("elsewhere").c_str(), 0777);
    ASSERT_EQ(::symlink("../elsewhere", w.at("out/sub2").c_str()), 0);
    w.archive("l.lzh", {stored_member("sub2\\c.txt", "C")});
    RunResult l = w.run({"--directory=out", "xq", "l.lzh"});
    EXPECT_EQ(l.exit_code, 2);
    EXPECT_NE(l.err.find("Unsafe path"), std::string::npos) << l.err;
    EXPECT_TRUE(entries_of(w.at("elsewhere")).empty());

    // The archive itself is never overwritten, also when it lies in the directory.
    w.archive("out/self.lzh", {stored_member("self.lzh", "S"), stored_member("after.txt", "AFTER")});
    RunResult s = w.run({"--directory=out", "xqf", "out/self.lzh"});
    EXPECT_EQ(s.exit_code, 2);
    EXPECT_EQ(s.err, "pemrix Error: self.lzh - Is the archive itself, skipped\n");
    EXPECT_EQ(to_string(read_file(w.at("out/after.txt"))), "AFTER");

    // The directory must be there.
    for (const char* missing : {"nowhere", "t.lzh"}) {
        RunResult r = w.run({"-C", missing, "xq", "t.lzh"});
        EXPECT_EQ(r.exit_code, 1) << missing;
        EXPECT_NE(r.err.find(std::string("pemrix ") + missing + ": "), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(w.at("a.txt")));
    }
}

TEST(SelectOptions, SkipExistingNeverOverwrites) {
    Workspace w;
    w.archive("t.lzh", {stored_member("a.txt", "new A"), stored_member("b.txt", "new B")});
    write_file(w.at("a.txt"), std::string("old A"));
    RunResult r = w.run({"--skip-existing", "x", "t.lzh"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "pemrix Note: a.txt - exists, not overwritten\n");
    EXPECT_EQ(to_string(read_file(w.at("a.txt"))), "old A");
    EXPECT_EQ(to_string(read_file(w.at("b.txt"))), "new B");
}

TEST(SelectOptions, OptionsWhereTheyDoNothingAreUsageErrors) {
    Workspace w;
    w.archive("t.lzh", {stored_member("a.txt", "A")});
    const std::vector<std::vector<std::string>> lines = {
        {"--exclude=*.c", "x", "t.lzh"},
        {"--exclude=*.c", "d", "t.lzh", "a.txt"},
        {"--exclude=", "a", "t.lzh", "a.txt"},
        {"--null", "a", "t.lzh", "a.txt"},
        {"-C", "out", "t", "t.lzh"},
        {"--directory=.", "a", "t.lzh", "a.txt"},
        {"-C"},
        {"--skip-existing", "p", "t.lzh"},
        {"--skip-existing", "xf", "t.lzh"},
        {"--files-from=-", "x", "-"},
        {"--files-from=nothing-here", "a", "t.lzh"},
    };
    Bytes before = read_file(w.at("t.lzh"));
    for (const auto& line : lines) {
        RunResult r = w.run(line);
        EXPECT_EQ(r.exit_code, 1) << line[0] << " " << line[1 % line.size()];
        EXPECT_NE(r.err, "") << line[0];
        EXPECT_EQ(r.out, "") << line[0];
    }
    EXPECT_EQ(read_file(w.at("t.lzh")), before);
    EXPECT_FALSE(file_exists(w.at("a.txt")));
}

}  // namespace
