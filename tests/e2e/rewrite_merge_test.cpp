// The merge of files with an old archive whatever its order, names that differ only in
// letter case, and old archives that cannot be carried over whole.
#include <gtest/gtest.h>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// A member whose name keeps its letter case when read back (it has a Unix area).
MemberPlan exact(const std::string& name, const std::string& text) {
    MemberPlan m = stored(name, text);
    m.system_type = 'U';
    m.extension = unix_extension((int32_t)BASE_TIME, 0x81A4);
    return m;
}

// Names and data of the members, data in brackets after the name.
std::string contents(const Bytes& archive) {
    std::string listed;
    for (const ArchiveMember& m : read_archive(archive).members) {
        listed += (listed.empty() ? "" : " ") + m.name + "[" + to_string(m.data) + "]";
    }
    return listed;
}

// An old archive, a command with its file arguments, and the members afterwards.
struct MergeCase {
    const char* label;
    std::vector<MemberPlan> old_members;
    std::vector<std::string> args;  // letters first
    std::string expected;
};

// Runs each case on x.lzh in a workspace that holds the given files, newer than the members.
void run_merge_cases(const std::vector<MergeCase>& cases, const std::vector<std::pair<std::string, std::string>>& files) {
    for (const MergeCase& c : cases) {
        Workspace w;
        w.archive("x.lzh", c.old_members);
        w.directory("d");
        for (const auto& [name, text] : files) w.file(name, text, BASE_TIME + 3600);
        std::vector<std::string> args = {c.args[0], "x.lzh"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        RunResult r = w.run(args);
        EXPECT_EQ(contents(read_file(w.at("x.lzh"))), c.expected) << c.label << ": " << r.err;
        EXPECT_EQ(r.exit_code, 0) << c.label << ": " << r.err;
    }
}

TEST(MergeOrder, MembersAreFoundWhateverTheOrderOfTheOldArchive) {
    run_merge_cases(
        {
            // A directory's entries where the directory sorts, as other writers order them.
            {"depth first", {stored("d\\b.txt", "old b"), stored("d-x", "old x")}, {"aq", "d", "d-x"},
             "d\\b.txt[new b] d-x[new x]"},
            {"depth first, update", {stored("d\\b.txt", "old b"), stored("d-x", "old x")}, {"uq", "d", "d-x"},
             "d\\b.txt[new b] d-x[new x]"},
            {"depth first, freshen one", {stored("d\\b.txt", "old b"), stored("d-x", "old x")}, {"fq", "d-x"},
             "d\\b.txt[old b] d-x[new x]"},
            // A replaced member keeps its place; a new one goes before the first that sorts after it.
            {"unsorted", {stored("z", "old z"), stored("d-x", "old x"), stored("a", "old a")}, {"aq", "d-x", "d"},
             "d\\b.txt[new b] z[old z] d-x[new x] a[old a]"},
            // Directory members are carried over: no member is written for a directory.
            {"directory members", {stored("d\\", ""), stored("d\\b.txt", "old b"), stored("e\\", "")},
             {"aq", "d"}, "d\\[] d\\b.txt[new b] e\\[]"},
            // An earlier run left a name twice: the file replaces both.
            {"duplicates", {stored("d-x", "new x"), stored("d\\b.txt", "old b"), stored("d-x", "older x")},
             {"aq", "d-x"}, "d-x[new x] d\\b.txt[old b]"},
            // u compares with the newest of them, two hours after the others and newer than
            // the file: that one stays, the other goes.
            {"duplicates, update", {stored("d-x", "old x"), stored("d\\b.txt", "old b"),
                                    stored("d-x", "newest x", BASE_STAMP + (2u << 11))},
             {"uq", "d-x"}, "d\\b.txt[old b] d-x[newest x]"},
        },
        {{"d/b.txt", "new b"}, {"d-x", "new x"}});
}

// f adds nothing: a named directory none of whose files is a member, and a named file
// without a member, are arguments that matched nothing, also when a directory argument
// holds them too.
TEST(MergeOrder, FreshenReportsAnArgumentThatMatchedNoMember) {
    Workspace w;
    w.archive("x.lzh", {stored("d\\b.txt", "old b"), stored("a.txt", "old a")});
    w.directory("d");
    w.file("d/b.txt", "new b", BASE_TIME + 3600);
    w.directory("e");
    w.file("e/c.txt", "c", BASE_TIME + 3600);
    w.directory("empty");
    w.file("n.txt", "n", BASE_TIME + 3600);
    RunResult r = w.run({"fq", "x.lzh", "d", "e", "empty", ".", "n.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix n.txt: not in the archive\n"
                     "pemrix e: not in the archive\n"
                     "pemrix empty: not in the archive\n");
    EXPECT_EQ(contents(read_file(w.at("x.lzh"))), "d\\b.txt[new b] a.txt[old a]");
}

TEST(LetterCase, OnlyAFileOfExactlyItsNameReplacesOrDeletesAMember) {
    run_merge_cases(
        {
            {"add B", {exact("B", "old B"), exact("b", "old b")}, {"aq", "B"}, "B[new B] b[old b]"},
            {"add b", {exact("B", "old B"), exact("b", "old b")}, {"aq", "b"}, "B[old B] b[new b]"},
            {"delete B", {exact("B", "old B"), exact("b", "old b")}, {"dq", "B"}, "b[old b]"},
            {"delete b, named twice", {exact("B", "old B"), exact("b", "old b")}, {"dq", "b", "b"}, "B[old B]"},
            {"update b", {exact("B", "old B"), exact("b", "old b")}, {"uq", "b"}, "B[old B] b[new b]"},
            // Stored without an origin, a name in capitals reads back lowered: its file is
            // the one in capitals.
            {"capitals without origin", {stored("README", "old")}, {"aq", "README"}, "README[new README]"},
            {"capitals without origin, other case", {stored("README", "old")}, {"aq", "readme"},
             "README[old] readme[new readme]"},
        },
        {{"B", "new B"}, {"b", "new b"}, {"README", "new README"}, {"readme", "new readme"}});
    // f finds no member for a name of another case, and says so.
    Workspace w;
    w.archive("x.lzh", {exact("B", "old B")});
    w.file("b", "new b", BASE_TIME + 3600);
    RunResult f = w.run({"fq", "x.lzh", "b"});
    EXPECT_EQ(f.exit_code, 2);
    EXPECT_EQ(f.err, "pemrix b: not in the archive\n");
    EXPECT_EQ(contents(read_file(w.at("x.lzh"))), "B[old B]");
    // Selection for extraction still folds case.
    w.archive("x.lzh", {exact("Notes.TXT", "n")});
    RunResult p = w.run({"pq", "x.lzh", "notes.txt"});
    EXPECT_EQ(p.out, "n");
}

TEST(OldArchive, OneWithADamagedHeaderIsRefusedUntouched) {
    MemberPlan unknown = stored("b.txt", "b");
    unknown.with_crc = false;
    unknown.system_type = 'M';
    unknown.extension = {1};  // a header length no reader knows
    MemberPlan beyond = stored("c.txt", "c");
    beyond.packed_size = 1000000;
    struct Case {
        const char* label;
        Bytes archive;
        std::string after;
    };
    const Case cases[] = {
        {"unknown header", archive_bytes({stored("a.txt", "a"), unknown, stored("z.txt", "z")}), "after the member a.txt"},
        {"data cut short", archive_bytes({stored("a.txt", "a"), beyond}, false), "after the member a.txt"},
        {"unknown first header", archive_bytes({unknown, stored("z.txt", "z")}), "at its first member"},
    };
    for (const Case& c : cases) {
        for (const char* letters : {"a", "d", "u"}) {
            Workspace w;
            write_file(w.at("arc.lzh"), c.archive);
            w.file("new.txt", "new");
            RunResult r = w.run({letters, "arc.lzh", "new.txt"});
            EXPECT_EQ(r.exit_code, 2) << c.label << letters;
            EXPECT_NE(r.err.find("pemrix Error: arc.lzh - damaged " + c.after +
                                 ": not changed (extract what can be extracted with \"pemrix x\", then build a new "
                                 "archive)\n"),
                      std::string::npos)
                << c.label << letters << ": " << r.err;
            EXPECT_EQ(read_file(w.at("arc.lzh")), c.archive) << c.label << letters;
            EXPECT_EQ(entries(w.work), (std::vector<std::string>{"arc.lzh", "new.txt"})) << c.label << letters;
            EXPECT_EQ(entries(w.tmp), std::vector<std::string>{}) << c.label << letters;
        }
    }
}

TEST(OldArchive, ASelfExtractingArchiveIsNotRewrittenOverAnExistingLzh) {
    Workspace w;
    Bytes sfx = self_extracting(archive_bytes({stored("a.txt", "a")}));
    write_file(w.at("s.exe"), sfx);
    w.file("s.lzh", "someone's archive");
    w.file("b.txt", "b");
    Bytes lzh = read_file(w.at("s.lzh"));
    RunResult r = w.run({"a", "s.exe", "b.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix Error: s.lzh - exists; the rewrite of s.exe would replace it, so neither is changed\n");
    EXPECT_EQ(read_file(w.at("s.exe")), sfx);
    EXPECT_EQ(read_file(w.at("s.lzh")), lzh);
    EXPECT_FALSE(file_exists(w.at("s.bak")));
}

}  // namespace
