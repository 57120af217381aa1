// A rewrite whose new archive would be the old one byte for byte: the archive and its
// backup are left as they are, the messages are those of any run.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// A file as a run may leave it: its bytes, its inode and its modification time to the
// nanosecond, so that a rename or a rewrite of the same bytes shows.
struct FileState {
    bool exists = false;
    Bytes bytes;
    ino_t inode = 0;
    int64_t mtime_ns = 0;
    bool operator==(const FileState& o) const {
        return exists == o.exists && bytes == o.bytes && inode == o.inode && mtime_ns == o.mtime_ns;
    }
};

FileState state_of(const std::string& path) {
    FileState s;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return s;
    s.exists = true;
    s.bytes = read_file(path);
    s.inode = st.st_ino;
    s.mtime_ns = (int64_t)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

struct Case {
    const char* label;
    std::vector<std::string> args;  // after the letters word: the archive s.lzh is added
    std::string out;
    std::string err;
    int exit_code;
};

// Mended fault: `a s.lzh f1; a s.lzh f2; u s.lzh f1 f2` left s.bak equal to s.lzh, so the
// one-member state was gone. Now each run below changes nothing: s.lzh and s.bak keep their
// bytes, inodes and times, and no temporary file is left.
TEST(MendedFault, ARewriteThatChangesNothingChangesNothing) {
    const Case cases[] = {
        {"update, nothing newer", {"u", "f1", "f2"}, "", "", 0},
        {"freshen, nothing newer", {"f", "f1", "f2"}, "", "", 0},
        {"delete, no such member", {"d", "gone"}, "", "pemrix gone: not in the archive\n", 2},
        {"append, no such file", {"a", "gone"}, "", "pemrix gone: No such file or directory\n", 2},
        {"append of the same files", {"a", "f2", "f1"}, "f1 - Frozen(100%)\nf2 - Frozen(100%)\n", "", 0},
        {"construct from the same files", {"c", "f1", "f2"}, "f1 - Frozen(100%)\nf2 - Frozen(100%)\n", "", 0},
    };
    for (const Case& c : cases) {
        Workspace w;
        w.file("f1", "one\n");
        w.file("f2", "two\n");
        ASSERT_EQ(w.run({"aq", "s.lzh", "f1"}).exit_code, 0);
        ASSERT_EQ(w.run({"aq", "s.lzh", "f2"}).exit_code, 0);
        const FileState archive = state_of(w.at("s.lzh"));
        const FileState backup = state_of(w.at("s.bak"));
        ASSERT_EQ(read_archive(backup.bytes).members.size(), 1u) << "the backup holds the one-member state";
        std::vector<std::string> args = {c.args[0], "s.lzh"};
        args.insert(args.end(), c.args.begin() + 1, c.args.end());
        RunResult r = w.run(args);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.label << r.err;
        EXPECT_EQ(r.out, c.out) << c.label;
        EXPECT_EQ(r.err, c.err) << c.label;
        EXPECT_TRUE(state_of(w.at("s.lzh")) == archive) << c.label << ": the archive was touched";
        EXPECT_TRUE(state_of(w.at("s.bak")) == backup) << c.label << ": the backup was touched";
        EXPECT_EQ(entries(w.work), (std::vector<std::string>{"f1", "f2", "s.bak", "s.lzh"})) << c.label;
        EXPECT_EQ(entries(w.tmp), std::vector<std::string>{}) << c.label;
    }
}

// Any change still goes through the backup: one byte of difference is enough, and m
// erases what it has moved even when the archive stays as it was.
TEST(MendedFault, ARewriteThatChangesSomethingStillKeepsTheBackup) {
    Workspace w;
    w.file("f1", "one\n");
    w.file("f2", "two\n");
    ASSERT_EQ(w.run({"aq", "s.lzh", "f1", "f2"}).exit_code, 0);
    const Bytes before = read_file(w.at("s.lzh"));
    w.file("f2", "tw0\n", BASE_TIME + 2);  // the same size, one byte and the time differ
    RunResult u = w.run({"uq", "s.lzh", "f1", "f2"});
    EXPECT_EQ(u.exit_code, 0) << u.err;
    EXPECT_EQ(read_file(w.at("s.bak")), before);
    EXPECT_NE(read_file(w.at("s.lzh")), before);

    const FileState archive = state_of(w.at("s.lzh"));
    const FileState backup = state_of(w.at("s.bak"));
    RunResult m = w.run({"m", "s.lzh", "f1"});
    EXPECT_EQ(m.exit_code, 0) << m.err;
    EXPECT_EQ(m.out, "f1 - Frozen(100%)\nErasing...\nf1 - Removed\n");
    EXPECT_FALSE(file_exists(w.at("f1")));
    EXPECT_TRUE(state_of(w.at("s.lzh")) == archive);
    EXPECT_TRUE(state_of(w.at("s.bak")) == backup);
}

// An old archive that holds more or less than its members and one end marker is not the
// new archive, even when every member is carried over: u with nothing newer writes it anew,
// and the backup keeps the old bytes.
TEST(MendedFault, AnArchiveWithMoreOrLessThanItsMembersIsWrittenAnew) {
    Workspace probe;
    probe.file("f1", "one\n");
    ASSERT_EQ(probe.run({"aq", "s.lzh", "f1"}).exit_code, 0);
    const Bytes whole = read_file(probe.at("s.lzh"));
    ASSERT_EQ(whole.back(), 0) << "the end marker";
    struct Shape {
        const char* label;
        Bytes old;
    };
    Bytes trailing = whole;
    for (char c : std::string("after the end")) trailing.push_back((uint8_t)c);
    const Shape shapes[] = {
        {"bytes after the end marker", trailing},
        {"no end marker", Bytes(whole.begin(), whole.end() - 1)},
    };
    for (const Shape& shape : shapes) {
        Workspace w;
        w.file("f1", "one\n");
        write_file(w.at("s.lzh"), shape.old);
        RunResult r = w.run({"uq", "s.lzh", "f1"});
        EXPECT_EQ(r.exit_code, 0) << shape.label << r.err;
        EXPECT_TRUE(read_file(w.at("s.lzh")) == whole) << shape.label;
        EXPECT_TRUE(read_file(w.at("s.bak")) == shape.old) << shape.label;
    }
}

}  // namespace
