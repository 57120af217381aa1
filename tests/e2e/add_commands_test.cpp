// The merge of file arguments with an archive's members under a, u, f, m, d and c: which
// member is kept, replaced, added or deleted, and what each command reports.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// The member d.txt holds BASE_TIME as a DOS stamp only, or (EXACT_...) also in a 'U' field.
enum FileState { NOT_NEWER, EQUAL_TIME_ODD_SECOND, NEWER, NO_MEMBER, EXACT_SAME_TIME, EXACT_ONE_SECOND_LATER };

// The text goes into failure messages only, where it tells apart the rows that share the same
// letters.
const char* state_label(FileState s) {
    switch (s) {
    case NOT_NEWER: return "found, same time";
    case EQUAL_TIME_ODD_SECOND: return "found, one second later (odd), stamp only";
    case NEWER: return "found, newer";
    case NO_MEMBER: return "no member";
    case EXACT_SAME_TIME: return "found with exact time, same time";
    case EXACT_ONE_SECOND_LATER: return "found with exact time, one second later";
    }
    return "";
}

// A DOS stamp counts in steps of two seconds, so BASE_TIME + 1 gives the same stamp as BASE_TIME.
// Only a member that also carries an exact time can show such a file to be newer; that is why the
// two states share a file time but expect different results.
int64_t file_time(FileState s) {
    switch (s) {
    case NEWER: return BASE_TIME + 3600;
    case EQUAL_TIME_ODD_SECOND: case EXACT_ONE_SECOND_LATER: return BASE_TIME + 1;
    default: return BASE_TIME;
    }
}

struct CommandRow {
    std::string letters;
    FileState state;
    std::string expected;  // member names after the run; '*' marks the new member from the file
    std::string out;       // the end of standard output (progress lines come before it)
    bool file_left;        // the argument still exists afterwards
    std::string err = "";  // a problem reported (exit 2)
};

// The old archive holds b.txt, d.txt and f.txt; the argument is d.txt (which has a member)
// or e.txt (which has none), with "new text" in it.
TEST(AddCommands, EachCommandKeepsReplacesAddsOrDeletesAsItsRowSays) {
    const std::vector<CommandRow> rows = {
        {"aq", NOT_NEWER, "b.txt d.txt* f.txt", "", true},
        {"aq", NEWER, "b.txt d.txt* f.txt", "", true},
        {"aq", NO_MEMBER, "b.txt d.txt e.txt* f.txt", "", true},
        {"m", NOT_NEWER, "b.txt d.txt* f.txt", "Erasing...\nd.txt - Removed\n", false},
        {"m", NEWER, "b.txt d.txt* f.txt", "Erasing...\nd.txt - Removed\n", false},
        {"m", NO_MEMBER, "b.txt d.txt e.txt* f.txt", "Erasing...\ne.txt - Removed\n", false},
        {"uq", NOT_NEWER, "b.txt d.txt f.txt", "", true},
        {"uq", EQUAL_TIME_ODD_SECOND, "b.txt d.txt f.txt", "", true},
        {"uq", NEWER, "b.txt d.txt* f.txt", "", true},
        {"uq", NO_MEMBER, "b.txt d.txt e.txt* f.txt", "", true},
        {"uq", EXACT_SAME_TIME, "b.txt d.txt f.txt", "", true},
        {"uq", EXACT_ONE_SECOND_LATER, "b.txt d.txt* f.txt", "", true},
        {"fq", NOT_NEWER, "b.txt d.txt f.txt", "", true},
        {"fq", EQUAL_TIME_ODD_SECOND, "b.txt d.txt f.txt", "", true},
        {"fq", EXACT_SAME_TIME, "b.txt d.txt f.txt", "", true},
        {"fq", EXACT_ONE_SECOND_LATER, "b.txt d.txt* f.txt", "", true},
        {"fq", NEWER, "b.txt d.txt* f.txt", "", true},
        {"fq", NO_MEMBER, "b.txt d.txt f.txt", "", true, "pemrix e.txt: not in the archive\n"},
        {"cq", NOT_NEWER, "d.txt*", "", true},
        {"cq", NO_MEMBER, "e.txt*", "", true},
        {"d", NOT_NEWER, "b.txt f.txt", "d.txt - Deleted\n", true},
        {"d", NO_MEMBER, "b.txt d.txt f.txt", "", true, "pemrix e.txt: not in the archive\n"},
    };
    for (const CommandRow& row : rows) {
        std::string label = row.letters + ", " + state_label(row.state);
        Workspace w;
        MemberPlan d = stored("d.txt", "old d");
        if (row.state == EXACT_SAME_TIME || row.state == EXACT_ONE_SECOND_LATER) {
            d.system_type = 'U';
            d.extension = unix_extension((int32_t)BASE_TIME, 0x81A4);
        }
        w.archive("arc.lzh", {stored("b.txt", "old b"), d, stored("f.txt", "old f")});
        Bytes old_archive = read_file(w.at("arc.lzh"));
        std::string argument = row.state == NO_MEMBER ? "e.txt" : "d.txt";
        w.file(argument, "new text", file_time(row.state));

        RunResult r = w.run({row.letters, "arc.lzh", argument});
        EXPECT_EQ(r.exit_code, row.err.empty() ? 0 : 2) << label << r.err;
        EXPECT_EQ(r.err, row.err) << label;
        EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), row.out.size())), row.out) << label;
        if (row.out.empty()) {
            EXPECT_EQ(r.out, "") << label;
        }
        EXPECT_EQ(file_exists(w.at(argument)), row.file_left) << label;
        // A run that keeps every member as it was changes nothing, not even the backup.
        if (row.expected == "b.txt d.txt f.txt") {
            EXPECT_FALSE(file_exists(w.at("arc.bak"))) << label << ": nothing changed, no backup is made";
            EXPECT_EQ(read_file(w.at("arc.lzh")), old_archive) << label;
        } else {
            EXPECT_EQ(read_file(w.at("arc.bak")), old_archive) << label << ": the previous archive is the backup";
        }
        EXPECT_EQ(entries(w.tmp), std::vector<std::string>{}) << label;

        ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
        ASSERT_TRUE(a.well_formed) << label;
        std::string names;
        for (const ArchiveMember& m : a.members) {
            bool is_new = m.original_size == 8 && m.crc == crc16(to_bytes("new text"));
            if (is_new) {
                EXPECT_EQ(m.dos_stamp, BASE_STAMP + (row.state == NEWER ? (1u << 11) : 0u)) << label;
                EXPECT_EQ(m.system_type, 'U') << label;
                EXPECT_EQ(m.unix_time, file_time(row.state)) << label;
            }
            names += (names.empty() ? "" : " ") + m.name + (is_new ? "*" : "");
        }
        EXPECT_EQ(names, row.expected) << label;
    }
}

// Under n every command only reports: no archive, backup or temporary file is made, no
// file is removed, and the reports name what would happen.
TEST(AddCommands, NoExecuteChangesNothingForEveryCommand) {
    struct NoexecRow {
        std::string letters;
        std::string out;
        std::string err;
    };
    // The APPEND and DELETE reports are expected on the error stream, the REMOVE reports of m on
    // standard output, so the two are compared separately.
    const std::vector<NoexecRow> rows = {
        {"an", "", "APPEND d.txt\nAPPEND d\nAPPEND d\\x.txt\n"},
        {"un", "", "APPEND d\nAPPEND d\\x.txt\n"},  // d.txt has the same time as its member
        {"fn", "", "pemrix d: not in the archive\nAPPEND d\n"},  // d\x.txt has no member to freshen
        {"cn", "", "APPEND d.txt\nAPPEND d\nAPPEND d\\x.txt\n"},
        {"dn", "", "pemrix d: not in the archive\nDELETE d.txt\n"},
        // Erased in the order of the arguments (d before d.txt), after merging in archive order.
        {"mn", "REMOVE d\\x.txt\nREMOVE DIR d\nREMOVE d.txt\n", "APPEND d.txt\nAPPEND d\nAPPEND d\\x.txt\n"},
    };
    for (const NoexecRow& row : rows) {
        Workspace w;
        w.archive("arc.lzh", {stored("b.txt", "old b"), stored("d.txt", "old d")});
        // With a backup already in place, a run that replaced or removed it would change the
        // snapshot too.
        w.file("arc.bak", "an older backup");
        w.directory("d");
        w.file("d/x.txt", "x");
        w.file("d.txt", "new d");
        // The snapshot is taken of the whole scratch directory and not just of the archive, so a
        // stray temporary file or a removed argument also makes the comparison fail.
        auto before = snapshot(w.scratch.path);
        RunResult r = w.run({row.letters, "arc.lzh", "d.txt", "d"});
        // The comparisons bind tighter than the conditional, so dn and fn expect 2 and the other
        // letters 0. Those two need an existing member, and the argument d has none.
        EXPECT_EQ(r.exit_code, row.letters == "dn" || row.letters == "fn" ? 2 : 0) << row.letters << r.err;
        EXPECT_EQ(r.out, row.out) << row.letters;
        EXPECT_EQ(r.err, row.err) << row.letters;
        EXPECT_EQ(snapshot(w.scratch.path), before) << row.letters;
    }
}

TEST(AddCommands, NoExecuteOnAMissingArchiveCreatesNothing) {
    for (const char* letters : {"an", "un", "fn", "mn", "dn", "cn"}) {
        Workspace w;
        w.file("a.txt", "a");
        auto before = snapshot(w.scratch.path);
        RunResult r = w.run({letters, "new", "a.txt"});
        // Neither f nor d finds a member in an archive that does not exist.
        bool none_found = letters[0] == 'f' || letters[0] == 'd';
        EXPECT_EQ(r.exit_code, none_found ? 2 : 0) << letters << r.err;
        if (none_found) {
            EXPECT_EQ(r.err, "pemrix a.txt: not in the archive\n") << letters;
        }
        EXPECT_EQ(snapshot(w.scratch.path), before) << letters;
    }
}

TEST(AddCommands, NoFileArgumentsDoNothing) {
    // c is the letter with the most to lose here: it normally drops the old members, yet without
    // arguments it must leave b.txt where it is.
    for (const char* letters : {"a", "u", "f", "m", "d", "c"}) {
        Workspace w;
        w.archive("arc.lzh", {stored("b.txt", "old b")});
        auto before = snapshot(w.scratch.path);
        RunResult r = w.run({letters, "arc.lzh"});
        EXPECT_EQ(r.exit_code, 0) << letters;
        EXPECT_EQ(r.out + r.err, "") << letters;
        EXPECT_EQ(snapshot(w.scratch.path), before) << letters;
        // The name is typed without an extension and the program adds .lzh, so none.lzh is the
        // file to look for. A missing archive is no error when there is nothing to do.
        RunResult missing = w.run({letters, "none"});
        EXPECT_EQ(missing.exit_code, 0) << letters;
        EXPECT_FALSE(file_exists(w.at("none.lzh"))) << letters;
    }
}

TEST(AddCommands, DirectoriesAreAddedRecursivelyInArchiveOrderWithoutMembersOfTheirOwn) {
    Workspace w;
    // dir2 and dir.txt sort before the entries of dir (".", "2" < "\\"), and Beta between
    // alpha and Gamma whatever the case.
    for (const char* d : {"dir", "dir/sub", "dir/empty", "dir2"}) w.directory(d);
    for (const char* f : {"dir/Gamma", "dir/alpha", "dir/Beta", "dir/sub/z.txt", "dir/.hidden", "dir2/x", "dir.txt"}) {
        w.file(f, std::string("content of ") + f);
    }
    // dir/empty leaves no trace, because a directory is represented only by the files below it.
    // The hidden file is gathered like the others.
    const std::vector<std::string> expected = {"dir.txt",    "dir2\\x",       "dir\\.hidden", "dir\\alpha",
                                               "dir\\Beta",  "dir\\Gamma",    "dir\\sub\\z.txt"};
    RunResult r = w.run({"aq", "arc", "dir", "dir2", "dir.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
    ASSERT_TRUE(a.well_formed);
    EXPECT_EQ(member_names(a), expected);

    // Updating with every file newer replaces each member in its place: no duplicates.
    for (const char* f : {"dir/Gamma", "dir/alpha", "dir/Beta", "dir/sub/z.txt", "dir/.hidden", "dir2/x", "dir.txt"}) {
        // Every file moves forward by the same 100 seconds, which is far enough to show in the
        // two-second steps of the stamp.
        set_mtime(w.at(f), BASE_TIME + 100);
    }
    // The arguments come in another order than in the first run, and the member order must not
    // follow them.
    r = w.run({"uq", "arc", "dir.txt", "dir2", "dir"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    a = read_archive(read_file(w.at("arc.lzh")));
    EXPECT_EQ(member_names(a), expected);
    // 100 seconds are 1 minute and 40 seconds. Minutes start at bit 5 of the stamp and seconds are
    // stored halved, hence 1 << 5 plus 20.
    for (const ArchiveMember& m : a.members) EXPECT_EQ(m.dos_stamp, BASE_STAMP + (1u << 5) + 20) << m.name;
}

TEST(AddCommands, SlashAndBackslashArgumentsFindTheSameMember) {
    Workspace w;
    w.directory("sub");
    w.file("sub/a.txt", "a");
    ASSERT_EQ(w.run({"aq", "arc", "sub"}).exit_code, 0);
    // These bytes are the reference for both spellings. If one of them did not match the stored
    // name sub\a.txt, u would take the file for a new one and the archive would grow.
    Bytes added = read_file(w.at("arc.lzh"));
    for (const char* typed : {"sub/a.txt", "sub\\a.txt"}) {
        RunResult u = w.run({"uq", "arc", typed});
        EXPECT_EQ(u.exit_code, 0) << typed << u.err;
        EXPECT_EQ(read_file(w.at("arc.lzh")), added) << typed << ": the member is kept, not added again";
    }
    RunResult d = w.run({"d", "arc", "sub/a.txt"});
    // The report repeats the name as it was typed, not in the backslash form that the archive
    // stores.
    EXPECT_EQ(d.out, "sub/a.txt - Deleted\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{});
}

TEST(AddCommands, TheArchiveIsNeverAddedToItself) {
    struct Case {
        std::string archive;
        std::string tmp;  // "" for the workspace's own temporary directory, "unset" for none
    };
    // Named as typed, by another path, and with the temporary archive in the gathered
    // directory (TMP naming it, or not set at all).
    for (const Case& c : std::vector<Case>{{"arc.lzh", ""}, {"./arc.lzh", ""}, {"arc.lzh", "."}, {"arc.lzh", "unset"}}) {
        Workspace w;
        w.file("a.txt", "a");
        ASSERT_EQ(w.run({"aq", "arc.lzh", "a.txt"}).exit_code, 0);
        RunOptions o = w.options();
        if (c.tmp == "unset") o.env.clear();
        else if (!c.tmp.empty()) o.env = {"TMP=" + c.tmp};
        RunResult r = w.run_with({"aq", c.archive, ".", c.archive}, o);
        EXPECT_EQ(r.exit_code, 0) << c.archive << r.err;
        EXPECT_EQ(r.err, "") << c.archive;
        EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"a.txt"})
            << c.archive << " TMP=" << c.tmp;
        // a.txt went in again as it was: the archive is the same, so no backup is made.
        EXPECT_EQ(entries(w.work), (std::vector<std::string>{"a.txt", "arc.lzh"})) << c.archive;
    }
}

// One file reached by several arguments is one member; two files that would be stored
// under one name are not both archived.
TEST(AddCommands, NoNameIsStoredTwice) {
    Workspace w;
    w.directory("d");
    w.directory("sub");
    w.file("x.txt", "x");
    w.file("d/y.txt", "y");
    w.file("sub/x.txt", "another x");
    // Nine arguments lead to two files. Repeats are dropped silently, so the exit code stays 0,
    // unlike the clash of two different files further down.
    RunResult r = w.run({"aq", "arc", "x.txt", "x.txt", "./x.txt", "d", "d/y.txt", "d\\y.txt", "d//y.txt", "d/./y.txt",
                         "d/."});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"d\\y.txt", "x.txt"}));
    // ../sibling/x.txt is stored as sibling\x.txt, the name of another file here.
    ASSERT_EQ(::mkdir((w.scratch / "sibling").c_str(), 0755), 0);
    write_file(w.scratch / "sibling/x.txt", std::string("outside"));
    w.directory("sibling");
    w.file("sibling/x.txt", "inside");
    r = w.run({"aq", "arc", "sub/../x.txt", "sibling/x.txt", "../sibling/x.txt"});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "pemrix Note: leading \"/\" and \"../\" are dropped from member names\n"
                     "pemrix Error: sub/../x.txt - a \"..\" inside the name, not archived\n"
                     "pemrix Error: sibling/x.txt - stored under the same name as ../sibling/x.txt\n");
    // d\y.txt and x.txt were carried over from the first run. The second adds a single member,
    // since one of the two sibling files is refused and a ".." in the middle of a name is not
    // resolved.
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))),
              (std::vector<std::string>{"d\\y.txt", "sibling\\x.txt", "x.txt"}));
}

TEST(AddCommands, AMissingFileAmongSeveralIsReportedAndTheRestAdded) {
    Workspace w;
    w.file("a.txt", "a");
    w.file("c.txt", "c");
    // The missing file stands between two good ones, so the run has to go on after the failure.
    // The members come out sorted, not in the order typed.
    RunResult r = w.run({"aq", "arc", "c.txt", "b.txt", "a.txt"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix b.txt: No such file or directory\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"a.txt", "c.txt"}));
}

TEST(AddCommands, FilesThatCannotBeMembersAreRefusedByNameAndTheRunGoesOn) {
    Workspace w;
    // The header's size byte counts what follows its first two bytes. Without the name a header
    // written here takes 36 bytes, so a name of 221 gives 36 + 221 - 2 = 255, the most a byte
    // holds, and 222 is one too many.
    std::string long_name(222, 'n');
    std::string longest_name(221, 'l');
    w.file(long_name, "too long a name");
    w.file(longest_name, "the longest name a header holds");
    {
        // A sparse file of 2 GiB: sizes are signed 32-bit numbers.
        FILE* f = std::fopen(w.at("big").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // One more than 2147483647, the largest signed 32-bit number, so this is the smallest size
        // that must be refused. Extending the file this way writes no data and takes hardly any
        // disk space.
        ASSERT_EQ(::ftruncate(fileno(f), 2147483648LL), 0);
        std::fclose(f);
    }
    ASSERT_EQ(::mkfifo(w.at("pipe").c_str(), 0644), 0);
    w.file("ok.txt", "ok");
    RunOptions o = w.options();
    o.timeout_seconds = 20;  // a pipe opened for reading would wait forever
    RunResult r = w.run_with({"aq", "arc", "big", long_name, longest_name, "ok.txt", "pipe"}, o);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "pemrix Error: big - too large\n"
                     "pemrix Error: " + long_name + " - name too long\n"
                     "pemrix Error: pipe - not a regular file\n");
    ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
    ASSERT_TRUE(a.well_formed);
    EXPECT_EQ(member_names(a), (std::vector<std::string>{longest_name, "ok.txt"}));
}

TEST(AddCommands, ALinkBackToADirectoryBeingAddedIsNotFollowed) {
    Workspace w;
    w.directory("d");
    w.file("d/a.txt", "a");
    // The target "." is resolved from inside d, so d/self is d again, and a walk that followed it
    // would go on to d/self/self and deeper.
    ASSERT_EQ(::symlink(".", w.at("d/self").c_str()), 0);
    RunOptions o = w.options();
    // Turns an endless walk into a failed test instead of a hanging one.
    o.timeout_seconds = 20;
    RunResult r = w.run_with({"aq", "arc", "d"}, o);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_EQ(r.err, "pemrix Error: d\\self - a link to a directory, not followed\n");
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"d\\a.txt"});
}

TEST(AddCommands, AnEmptyFileIsAMemberOfSizeZero) {
    Workspace w;
    w.file("empty", "");
    RunResult r = w.run({"aq", "arc", "empty"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "empty - not frozen\n");
    ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
    ASSERT_EQ(a.members.size(), 1u);
    // An empty file does not fall back to "-lh0-" as incompressible data does, although the
    // message says that it was not frozen.
    EXPECT_EQ(a.members[0].method, "-lh1-");
    EXPECT_EQ(a.members[0].packed_size, 0);
    EXPECT_EQ(a.members[0].original_size, 0);
    // The CRC starts at 0, and with no bytes to add it stays there.
    EXPECT_EQ(a.members[0].crc, 0);
}

// Data that does not get smaller is stored, and the archive holds exactly the stored
// bytes: the longer compressed form that was written first is cut off.
TEST(AddCommands, IncompressibleDataIsStoredAndTheArchiveCutBack) {
    struct Case {
        std::string letters;
        Bytes file;
        Bytes archived;
    };
    Bytes random = noise(100000);
    Bytes with_lf = random;
    // Puts a line feed at every 4099th position, 25 in all, so that text mode has something to
    // convert whatever the noise itself contains.
    for (size_t i = 0; i < with_lf.size(); i += 4099) with_lf[i] = '\n';
    Bytes with_crlf;
    // Builds the expected member by hand: each line feed, including any already in the noise,
    // gains a carriage return before it.
    for (uint8_t b : with_lf) {
        if (b == '\n') with_crlf.push_back('\r');
        with_crlf.push_back(b);
    }
    for (const Case& c : std::vector<Case>{{"aq", random, random}, {"atq", with_lf, with_crlf}}) {
        Workspace w;
        w.file("r.bin", c.file);
        RunResult r = w.run({c.letters, "arc", "r.bin"});
        EXPECT_EQ(r.exit_code, 0) << c.letters << r.err;
        Bytes bytes = read_file(w.at("arc.lzh"));
        ArchiveRead a = read_archive(bytes);
        ASSERT_TRUE(a.well_formed) << c.letters;
        ASSERT_EQ(a.members.size(), 1u) << c.letters;
        EXPECT_EQ(a.members[0].method, "-lh0-") << c.letters;
        // Under t the header counts the converted bytes, so the size is that of the member's text
        // and not of the file on disk.
        EXPECT_EQ(a.members[0].original_size, (int32_t)c.archived.size()) << c.letters;
        EXPECT_EQ(a.members[0].packed_size, (int32_t)c.archived.size()) << c.letters;
        EXPECT_EQ(a.members[0].crc, crc16(c.archived)) << c.letters;
        EXPECT_TRUE(a.members[0].data == c.archived) << c.letters;
        EXPECT_EQ(bytes.size(), a.end) << c.letters << ": nothing follows the end marker";
        // 36 bytes of header, 5 for the name r.bin, the data, and 1 for the end marker. Any
        // remainder of the longer compressed form would make the file exceed this sum.
        EXPECT_EQ(bytes.size(), 36 + 5 + c.archived.size() + 1) << c.letters;
    }
}

TEST(AddCommands, CompressibleDataIsFrozen) {
    Workspace w;
    Bytes text = words(200000);
    w.file("w.txt", text);
    RunResult r = w.run({"aq", "arc", "w.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
    ASSERT_EQ(a.members.size(), 1u);
    EXPECT_EQ(a.members[0].method, "-lh1-");
    EXPECT_EQ(a.members[0].original_size, (int32_t)text.size());
    // Half the size is a loose bound: it shows that compression took place without tying the test
    // to an exact ratio.
    EXPECT_LT(a.members[0].packed_size, (int32_t)text.size() / 2);
    EXPECT_EQ(a.members[0].crc, crc16(text));
    // Has the program decode its own data again. Without q it may print progress, so only the exit
    // code and the error stream are compared.
    RunResult t = w.run({"t", "arc", "w.txt"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.err, "");
}

}  // namespace
