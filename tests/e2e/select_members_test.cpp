// Members selected by folder and by shell pattern under l, v, x, e, t, p and d, over
// archives whose names come from level-0 names and from the directory extensions of later
// levels.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "extract_fixtures.h"
#include "level_headers.h"

using namespace extract_fixtures;

namespace {

void append(Bytes* archive, const Bytes& member) {
    archive->insert(archive->end(), member.begin(), member.end());
}

// top.txt and tree\a.txt at level 0, tree/sub/b.txt at level 1, the directory member
// tree/sub/deep/ and tree/sub/deep/c.c at level 2, treehouse\d.txt at level 0 again.
Bytes tree_archive() {
    Bytes archive;
    append(&archive, member_bytes(stored_member("top.txt", "top\n")));
    append(&archive, member_bytes(stored_member("tree\\a.txt", "a\n")));
    LevelMemberPlan b = level_stored_member(1, "b.txt", "b\n");
    b.directory = "tree\xFFsub\xFF";
    append(&archive, level_member_bytes(b));
    LevelMemberPlan deep = level_stored_member(2, "", "");
    deep.method = "-lhd-";
    deep.directory = "tree\xFFsub\xFF" "deep\xFF";
    deep.extensions = {mode_extension(0x41ED)};
    append(&archive, level_member_bytes(deep));
    LevelMemberPlan c = level_stored_member(2, "c.c", "c\n");
    c.directory = "tree\xFFsub\xFF" "deep\xFF";
    append(&archive, level_member_bytes(c));
    append(&archive, member_bytes(stored_member("treehouse\\d.txt", "d\n")));
    archive.push_back(0);
    return archive;
}

TEST(SelectMembers, FoldersAndPatternsSelectWhatTheyName) {
    Workspace w;
    write_file(w.at("t.lzh"), tree_archive());
    struct Case {
        std::vector<std::string> arguments;
        std::set<std::string> selected;
    };
    const Case cases[] = {
        {{"tree/a.txt"}, {"tree/a.txt"}},                                       // a name, as before
        {{"tree/sub"}, {"tree/sub/b.txt", "tree/sub/deep/", "tree/sub/deep/c.c"}},  // a folder, every level
        {{"tree\\sub\\"}, {"tree/sub/b.txt", "tree/sub/deep/", "tree/sub/deep/c.c"}},
        {{"TREE/SUB/DEEP"}, {"tree/sub/deep/", "tree/sub/deep/c.c"}},
        {{"tree/sub/deep/"}, {"tree/sub/deep/"}},  // names the directory member: that one alone, as before
        {{"tree"}, {"tree/a.txt", "tree/sub/b.txt", "tree/sub/deep/", "tree/sub/deep/c.c"}},  // not treehouse
        {{"*.txt"}, {"top.txt"}},                                              // "*" stays in a component
        {{"**.txt"}, {"top.txt", "tree/a.txt", "tree/sub/b.txt", "treehouse/d.txt"}},
        {{"tree/*/*"}, {"tree/sub/b.txt", "tree/sub/deep"}},                   // the directory member too
        {{"tree*/?.txt"}, {"tree/a.txt", "treehouse/d.txt"}},
        {{"**/[bc].*"}, {"tree/sub/b.txt", "tree/sub/deep/c.c"}},
        {{"top.txt", "tree/sub/deep"}, {"top.txt", "tree/sub/deep/", "tree/sub/deep/c.c"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"lq", "t.lzh"};
        args.insert(args.end(), c.arguments.begin(), c.arguments.end());
        RunResult l = w.run(args);
        EXPECT_EQ(l.exit_code, 0) << c.arguments[0] << ": " << l.err;
        std::set<std::string> selected = listed_names(l.out);
        // A directory member lists with or without its separator at the end, by its level.
        std::set<std::string> expected;
        for (std::string name : c.selected) {
            if (!selected.count(name) && name.back() != '/' && selected.count(name + "/")) name += "/";
            expected.insert(name);
        }
        EXPECT_EQ(selected, expected) << c.arguments[0];
    }
}

TEST(SelectMembers, AnArgumentThatSelectsNothingIsReported) {
    Workspace w;
    write_file(w.at("t.lzh"), tree_archive());
    for (const char* letters : {"lq", "vq", "tq", "xq", "pq"}) {
        RunResult r = w.run({letters, "t.lzh", "tree/su", "*.c", "tree/a.txt"});
        EXPECT_EQ(r.exit_code, 2) << letters;
        EXPECT_NE(r.err.find("pemrix tree/su: not in the archive"), std::string::npos) << letters << r.err;
        EXPECT_NE(r.err.find("pemrix *.c: not in the archive"), std::string::npos) << letters << r.err;
        EXPECT_EQ(r.err.find("tree/a.txt:"), std::string::npos) << letters << r.err;
    }
}

// A name holding a pattern character is a pattern as well as a name: it selects the member
// of its name and what it matches, in whatever order the archive holds them (it used to
// depend on that order under l, x, t and p); in brackets the character stands for itself.
TEST(SelectMembers, ANameThatHoldsAPatternCharacterIsAPatternToo) {
    struct Case {
        std::vector<std::string> arguments;
        std::set<std::string> selected;
    };
    const Case cases[] = {
        {{"x[1].txt"}, {"x[1].txt", "x1.txt"}},
        {{"X[[]1].TXT"}, {"x[1].txt"}},
        {{"x[[]1]*"}, {"x[1].txt"}},
        {{"x?.txt"}, {"x1.txt"}},
    };
    for (bool in_order : {true, false}) {
        Workspace w;
        std::vector<MemberPlan> members = {stored_member("x1.txt", "1"), stored_member("x[1].txt", "b"),
                                           stored_member("y.txt", "y")};
        if (!in_order) std::swap(members[0], members[1]);
        w.archive("t.lzh", members);
        for (const Case& c : cases) {
            std::string label = c.arguments[0] + (in_order ? " in order" : " out of order");
            std::vector<std::string> args = {"lq", "t.lzh"};
            args.insert(args.end(), c.arguments.begin(), c.arguments.end());
            RunResult l = w.run(args);
            EXPECT_EQ(l.exit_code, 0) << label << l.err;
            EXPECT_EQ(listed_names(l.out), c.selected) << label;
            args[0] = "pq";
            std::string printed;
            for (const MemberPlan& m : members) {
                if (c.selected.count(m.name)) printed += to_string(m.data);
            }
            EXPECT_EQ(w.run(args).out, printed) << label;
        }
        // d deletes the same members.
        RunResult d = w.run({"d", "t.lzh", "x[1].txt"});
        EXPECT_EQ(d.exit_code, 0) << d.err;
        EXPECT_EQ(d.out, "x[1].txt - Deleted\nx1.txt - Deleted\n");
        EXPECT_EQ(listed_names(w.run({"lq", "t.lzh"}).out), (std::set<std::string>{"y.txt"}));
    }
    Workspace w;
    w.archive("t.lzh", {stored_member("x1.txt", "1"), stored_member("x[1].txt", "b")});
    RunResult d = w.run({"d", "t.lzh", "x[[]1].txt"});
    EXPECT_EQ(d.exit_code, 0) << d.err;
    EXPECT_EQ(listed_names(w.run({"lq", "t.lzh"}).out), (std::set<std::string>{"x1.txt"}));
}

TEST(SelectMembers, ExtractTestAndPrintTakeTheSelection) {
    Workspace w;
    write_file(w.at("t.lzh"), tree_archive());
    RunResult x = w.run({"xq", "t.lzh", "tree/sub"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(to_string(read_file(w.at("tree/sub/b.txt"))), "b\n");
    EXPECT_EQ(to_string(read_file(w.at("tree/sub/deep/c.c"))), "c\n");
    EXPECT_FALSE(file_exists(w.at("tree/a.txt")));
    EXPECT_FALSE(file_exists(w.at("top.txt")));

    RunResult e = w.run({"eq", "t.lzh", "**/d.*"});
    EXPECT_EQ(e.exit_code, 0) << e.err;
    EXPECT_EQ(to_string(read_file(w.at("treehouse/d.txt"))), "d\n");
    EXPECT_FALSE(file_exists(w.at("tree/a.txt")));

    RunResult p = w.run({"pq", "t.lzh", "tree/*.txt", "tree/sub/deep"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_EQ(p.out, "a\nc\n");
    // The same from a pipe, where the headers of every level are read front to back.
    RunOptions piped;
    piped.directory = w.work;
    piped.stdin_data = to_string(tree_archive());
    RunResult from_pipe = run_pemrix({"pq", "-", "tree/*.txt", "tree/sub/deep"}, piped);
    EXPECT_EQ(from_pipe.exit_code, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.out, "a\nc\n");

    // t decodes only the selection: a damaged member outside it goes unnoticed.
    MemberPlan bad = stored_member("bad\\b.txt", "b\n");
    bad.crc ^= 1;
    w.archive("d.lzh", {stored_member("ok\\a.txt", "a\n"), bad});
    RunResult good = w.run({"tq", "d.lzh", "ok/*"});
    EXPECT_EQ(good.exit_code, 0) << good.err;
    EXPECT_EQ(good.err, "");
    RunResult damaged = w.run({"tq", "d.lzh", "BAD"});
    EXPECT_NE(damaged.err.find("b.txt - CRC failed"), std::string::npos) << damaged.err;
}

TEST(SelectMembers, DeleteTakesFoldersAndPatterns) {
    Workspace w;
    write_file(w.at("t.lzh"), tree_archive());
    RunResult d = w.run({"d", "t.lzh", "tree/sub", "*.txt"});
    EXPECT_EQ(d.exit_code, 0) << d.err;
    // The members a folder or a pattern selects are named one by one.
    EXPECT_NE(d.out.find("top.txt - Deleted"), std::string::npos) << d.out;
    EXPECT_NE(d.out.find("c.c - Deleted"), std::string::npos) << d.out;
    RunResult l = w.run({"lq", "t.lzh"});
    EXPECT_EQ(listed_names(l.out), (std::set<std::string>{"tree/a.txt", "treehouse/d.txt"}));

    RunResult none = w.run({"d", "t.lzh", "tree/su*/x"});
    EXPECT_EQ(none.exit_code, 2);
    EXPECT_NE(none.err.find("tree/su*/x: not in the archive"), std::string::npos) << none.err;
    EXPECT_EQ(listed_names(w.run({"lq", "t.lzh"}).out), (std::set<std::string>{"tree/a.txt", "treehouse/d.txt"}));
}

}  // namespace
