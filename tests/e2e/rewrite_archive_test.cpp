// The archive rewrite: names of the new archive and its backup, self-extracting archives,
// the copy when the temporary archive cannot be renamed into place, and permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// A directory on /dev/shm, another file system than the one of the scratch directories.
struct OtherFileSystemDir {
    // Left empty when mkdtemp fails, so a test can assert on it before it puts the path into TMP.
    std::string path;
    OtherFileSystemDir() {
        // A writable array, not a pointer to a literal, because mkdtemp overwrites the six X
        // characters in place with the name it chose.
        char pattern[] = "/dev/shm/pemrix-tmp-XXXXXX";
        char* made = ::mkdtemp(pattern);
        path = made ? made : "";
    }
    ~OtherFileSystemDir() {
        // The files have to go first, since rmdir removes only an empty directory.
        for (const std::string& name : entries(path)) ::unlink((path + "/" + name).c_str());
        ::rmdir(path.c_str());
    }
};

// Runs the same short name twice: the first add has nothing to back up, and the second has to find
// what the first one made.
TEST(RewriteArchive, ANewArchiveGetsTheLzhNameAndNoBackup) {
    Workspace w;
    w.file("a.txt", "a");
    RunResult r = w.run({"aq", "arc", "a.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The whole directory is compared, so a backup or any other stray file would fail here too.
    EXPECT_EQ(entries(w.work), (std::vector<std::string>{"a.txt", "arc.lzh"}));
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"a.txt"});
    // Named without its extension again, the archive is found under the completed name.
    w.file("b.txt", "b");
    r = w.run({"aq", "arc", "b.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"a.txt", "b.txt"}));
    // The backup holds the state just before the second add, which is a.txt alone.
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.bak")))), std::vector<std::string>{"a.txt"});
}

TEST(RewriteArchive, AnOlderBackupIsReplacedByThePreviousArchive) {
    Workspace w;
    w.archive("arc.lzh", {stored("a.txt", "a")});
    // Read before the run, because afterwards this name belongs to the rewritten archive.
    Bytes previous = read_file(w.at("arc.lzh"));
    w.file("arc.bak", "an older backup");
    w.file("b.txt", "b");
    RunResult r = w.run({"aq", "arc.lzh", "b.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(w.at("arc.bak")), previous);
    EXPECT_EQ(entries(w.tmp), std::vector<std::string>{});
}

// Both commands start without an archive and still have to write one, even though they report
// errors and exit with 2.
TEST(RewriteArchive, EmptyArchivesOfDeleteAndFreshenHoldOnlyTheEndMarker) {
    struct Case {
        std::string letters;
        std::string out;
        std::string err;
    };
    // Neither finds a member to delete or freshen; f finds no file y.txt either.
    for (const Case& c : std::vector<Case>{
             {"d", "", "pemrix x.txt: not in the archive\npemrix y.txt: not in the archive\n"},
             {"f", "", "pemrix y.txt: No such file or directory\npemrix x.txt: not in the archive\n"}}) {
        Workspace w;
        w.file("x.txt", "x");
        // y.txt comes first so that the order of the messages shows: d reports the names as given,
        // while f reports the missing file y.txt first and then x.txt, which is on disk but not in
        // the archive.
        RunResult r = w.run({c.letters, "arc", "y.txt", "x.txt"});
        EXPECT_EQ(r.exit_code, 2) << c.letters << r.err;
        EXPECT_EQ(r.err, c.err) << c.letters;
        EXPECT_EQ(r.out, c.out) << c.letters;
        // One byte of value zero, not an empty file.
        EXPECT_EQ(read_file(w.at("arc.lzh")), Bytes{0}) << c.letters;
        // No arc.lzh existed before the run, so there was nothing to keep as a backup.
        EXPECT_FALSE(file_exists(w.at("arc.bak"))) << c.letters;
    }
}

// Neither old member may survive in the new archive, yet the old archive still becomes the backup,
// byte for byte.
TEST(RewriteArchive, ConstructBuildsAnewFromTheArgumentsOnly) {
    Workspace w;
    w.archive("arc.lzh", {stored("a.txt", "a"), stored("z.txt", "z")});
    Bytes previous = read_file(w.at("arc.lzh"));
    w.file("m.txt", "m");
    RunResult r = w.run({"cq", "arc.lzh", "m.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), std::vector<std::string>{"m.txt"});
    EXPECT_EQ(read_file(w.at("arc.bak")), previous);
}

// Writes sfx.exe, program code (bytes that hold no member header) followed by the member
// a.txt, and the empty file b.txt to add to it; returns the bytes of sfx.exe.
Bytes self_extracting_archive(const Workspace& w) {
    Bytes sfx = to_bytes("MZ self-extracting program code, no header in here");
    // Pads the text up to 700 bytes, so the first member header stands at offset 700 and the
    // program has to search past the code to find it.
    sfx.resize(700, 0x90);
    Bytes members = archive_bytes({stored("a.txt", "a")});
    sfx.insert(sfx.end(), members.begin(), members.end());
    write_file(w.at("sfx.exe"), sfx);
    // Being empty, b.txt is reported as "not frozen", which is the line the callers expect.
    w.file("b.txt", "");
    return sfx;
}

TEST(RewriteArchive, ASelfExtractingArchiveIsRewrittenUnderItsLzhName) {
    struct Case {
        std::string letters;
        std::string out;
    };
    // The q drops the line that tells the new name, but not the "not frozen" line, which is
    // expected in both cases.
    for (const Case& c : std::vector<Case>{{"a", "New Archive File is \"sfx.lzh\"\n"}, {"aq", ""}}) {
        Workspace w;
        Bytes sfx = self_extracting_archive(w);
        RunResult r = w.run({c.letters, "sfx.exe", "b.txt"});
        EXPECT_EQ(r.exit_code, 0) << c.letters << r.err;
        EXPECT_EQ(r.out, "b.txt - not frozen\n" + c.out) << c.letters;
        // sfx.exe is gone from the list: its bytes are now sfx.bak, and the new archive has taken
        // the lzh name.
        EXPECT_EQ(entries(w.work), (std::vector<std::string>{"b.txt", "sfx.bak", "sfx.lzh"})) << c.letters;
        EXPECT_EQ(read_file(w.at("sfx.bak")), sfx) << c.letters;
        ArchiveRead a = read_archive(read_file(w.at("sfx.lzh")));
        EXPECT_TRUE(a.well_formed) << c.letters << ": the members stand at the start";
        EXPECT_EQ(member_names(a), (std::vector<std::string>{"a.txt", "b.txt"})) << c.letters;
    }
}

// Unlike an add to the same file, c writes its result under sfx.exe itself, so even without q no
// line announces another name.
TEST(RewriteArchive, ConstructKeepsTheSelfExtractingName) {
    Workspace w;
    Bytes sfx = self_extracting_archive(w);
    RunResult r = w.run({"c", "sfx.exe", "b.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "b.txt - not frozen\n");
    EXPECT_EQ(read_file(w.at("sfx.bak")), sfx);
    EXPECT_EQ(member_names(read_archive(read_file(w.at("sfx.exe")))), std::vector<std::string>{"b.txt"});
}

// Renamed into place, or (TMP on another file system) copied beside it and renamed over it.
TEST(RewriteArchive, AnArchiveNamedLikeItsBackupIsReplacedWithoutOne) {
    // Shared by both rounds, so the check that it is empty also covers the round that does not use
    // it.
    OtherFileSystemDir other;
    ASSERT_FALSE(other.path.empty());
    for (bool copied : {false, true}) {
        Workspace w;
        // The backup of keep.bak would have the name keep.bak itself, so the usual renaming of the
        // old archive cannot apply.
        w.archive("keep.bak", {stored("a.txt", "a")});
        w.file("b.txt", "b");
        std::vector<std::string> env;
        if (copied) env = {"TMP=" + other.path};
        RunResult r = w.run({"aq", "keep.bak", "b.txt"}, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        // The backspaces are part of the output. Four go back over the three dots and the space,
        // three blanks wipe the dots, and four more backspaces land just after "archive", where
        // the final dot is written. A terminal ends up showing "Copying temp to archive."
        EXPECT_EQ(r.out, copied ? "Copying temp to archive ... \b\b\b\b   \b\b\b\b.\n" : "") << copied;
        ArchiveRead a = read_archive(read_file(w.at("keep.bak")));
        EXPECT_TRUE(a.well_formed) << copied;
        EXPECT_EQ(member_names(a), (std::vector<std::string>{"a.txt", "b.txt"})) << copied;
        EXPECT_EQ(entries(w.work), (std::vector<std::string>{"b.txt", "keep.bak"})) << copied;
        EXPECT_EQ(entries(other.path), std::vector<std::string>{}) << copied;
    }
}

TEST(RewriteArchive, AnArchiveThatCannotBeReadIsNotReplaced) {
    Workspace w;
    // A directory under the archive's name exists but cannot be read as a file, and this holds for
    // root as well, whom permission bits would not stop.
    w.directory("arc.lzh");
    w.file("a.txt", "a");
    RunResult r = w.run({"a", "arc.lzh", "a.txt"});
    // Exit code 1 here, against 2 for a run that completes but could not find some of its names.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "pemrix arc.lzh: Is a directory\n");
    EXPECT_EQ(entries(w.work), (std::vector<std::string>{"a.txt", "arc.lzh"}));
    EXPECT_EQ(entries(w.tmp), std::vector<std::string>{});
}

TEST(RewriteArchive, TheNewArchiveKeepsThePermissionsOfThePreviousOne) {
    struct Case {
        bool existed;
        unsigned mode;     // of the previous archive
        unsigned umask;    // of the process
        unsigned expected;
    };
    // An existing mode must win over the umask: 0604 under umask 077 would come out as 0600 if the
    // file were merely created. Without a previous archive the umask applies to 0666, giving 0644
    // for 022 and 0640 for 027.
    for (const Case& c : std::vector<Case>{{true, 0640, 022, 0640}, {true, 0604, 077, 0604}, {false, 0, 022, 0644},
                                           {false, 0, 027, 0640}}) {
        Workspace w;
        if (c.existed) {
            w.archive("arc.lzh", {stored("a.txt", "a")});
            ASSERT_EQ(::chmod(w.at("arc.lzh").c_str(), c.mode), 0);
        }
        w.file("b.txt", "b");
        // The umask belongs to the whole process and is inherited by programs it starts. It is
        // changed only around the run and put back before the assertions, one of which can leave
        // the test early.
        mode_t previous = ::umask(c.umask);
        RunResult r = w.run({"aq", "arc.lzh", "b.txt"});
        ::umask(previous);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        struct stat st;
        ASSERT_EQ(::stat(w.at("arc.lzh").c_str(), &st), 0);
        // The mask removes the file type bits and keeps the permissions together with the setuid,
        // setgid and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << c.mode << " " << c.umask;
    }
}

// Root rewriting another user's archive leaves it that user's, renamed or copied into place.
TEST(RewriteArchive, TheNewArchiveKeepsTheOwnerOfThePreviousOne) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
    OtherFileSystemDir other;
    for (bool copied : {false, true}) {
        Workspace w;
        w.archive("arc.lzh", {stored("a.txt", "a")});
        // Any id but root's will do: a file that root simply creates would normally show owner 0
        // below.
        ASSERT_EQ(::chown(w.at("arc.lzh").c_str(), 65534, 65534), 0);
        w.file("b.txt", "b");
        std::vector<std::string> env;
        if (copied) env = {"TMP=" + other.path};
        RunResult r = w.run({"aq", "arc.lzh", "b.txt"}, env);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        struct stat st;
        ASSERT_EQ(::stat(w.at("arc.lzh").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << copied;
        EXPECT_EQ(st.st_gid, 65534u) << copied;
        EXPECT_EQ(member_names(read_archive(read_file(w.at("arc.lzh")))), (std::vector<std::string>{"a.txt", "b.txt"}));
    }
}

TEST(RewriteArchive, ATemporaryDirectoryOnAnotherFileSystemIsCopiedFrom) {
    OtherFileSystemDir other;
    ASSERT_FALSE(other.path.empty());
    Workspace w;
    w.archive("arc.lzh", {stored("a.txt", "a")});
    Bytes previous = read_file(w.at("arc.lzh"));
    w.file("big.txt", words(300000));
    RunResult r = w.run({"aq", "arc.lzh", "big.txt"}, {"TMP=" + other.path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "Copying temp to archive ... \b\b\b\b   \b\b\b\b.\n");
    ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
    EXPECT_TRUE(a.well_formed);
    EXPECT_EQ(member_names(a), (std::vector<std::string>{"a.txt", "big.txt"}));
    // The backup is made in the copying case too, not only when the temporary archive is renamed
    // into place.
    EXPECT_EQ(read_file(w.at("arc.bak")), previous);
    EXPECT_EQ(entries(other.path), std::vector<std::string>{}) << "the temporary archive is gone";
    // Has the program itself check the copied archive, besides the fixture's reader above.
    RunResult t = w.run({"tq", "arc.lzh"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.err, "");
}

// The members a rewrite carries over are the old archive's bytes, whether they go over in
// the kernel (the temporary archive on the archive's file system) or through the program
// (on another one): runs of members on either side of a deleted or replaced one, and a
// member larger than the blocks of the copy.
TEST(RewriteArchive, CarriedOverMembersAreTheOldArchivesBytes) {
    OtherFileSystemDir other;
    ASSERT_FALSE(other.path.empty());
    std::vector<MemberPlan> plan;
    // Sizes run from 700 to 1450 bytes in steps of 150 and each member has its own seed, so bytes
    // taken from the wrong offset would show.
    for (int i = 0; i < 6; ++i) plan.push_back(stored("m" + std::to_string(i) + ".txt", to_string(words(700 + 150 * (size_t)i, (uint32_t)i))));
    // Lands between m2.txt and m3.txt with 2621440 bytes, making seven members in all.
    plan.insert(plan.begin() + 3, stored("m2big.txt", to_string(words((5 << 20) / 2, 9))));
    struct Case {
        const char* label;
        std::vector<std::string> args;
        std::vector<std::string> gone;  // old members not carried over
    };
    // The deletions leave different runs to carry over. Without m3.txt there are two, m0 to m2big
    // and m4 to m5; without the first and the last there is a single one, m1 to m4.
    const Case cases[] = {
        {"one in the middle deleted", {"dq", "arc.lzh", "m3.txt"}, {"m3.txt"}},
        {"the first and the last deleted", {"dq", "arc.lzh", "m0.txt", "m5.txt"}, {"m0.txt", "m5.txt"}},
        {"the large one deleted", {"dq", "arc.lzh", "m2big.txt"}, {"m2big.txt"}},
        {"one in the middle replaced", {"aq", "arc.lzh", "m1.txt"}, {"m1.txt"}},
    };
    for (const Case& c : cases) {
        for (bool elsewhere : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (elsewhere ? ", temporary archive on another file system" : ""));
            Workspace w;
            w.archive("arc.lzh", plan);
            // Written in every case, though only the add reads it; its text differs from the old
            // member's data.
            w.file("m1.txt", "the new m1");
            Bytes old = read_file(w.at("arc.lzh"));
            ArchiveRead before = read_archive(old);
            ASSERT_EQ(before.members.size(), plan.size());
            std::vector<std::string> env;
            if (elsewhere) env = {"TMP=" + other.path};
            RunResult r = w.run(c.args, env);
            ASSERT_EQ(r.exit_code, 0) << r.err;
            ArchiveRead after = read_archive(read_file(w.at("arc.lzh")));
            EXPECT_EQ(after.fault, "");
            // Each old member that stays is there byte for byte, header and data.
            Bytes now = read_file(w.at("arc.lzh"));
            size_t found = 0;
            for (size_t i = 0; i < before.members.size(); ++i) {
                const ArchiveMember& m = before.members[i];
                // A member reaches up to the next header. The last one stops one byte before the
                // archive's end, which leaves out the end marker.
                size_t end = i + 1 < before.members.size() ? before.members[i + 1].header_at : before.end - 1;
                bool gone = std::find(c.gone.begin(), c.gone.end(), m.name) != c.gone.end();
                const ArchiveMember* kept = nullptr;
                for (const ArchiveMember& n : after.members) {
                    if (n.name == m.name) kept = &n;
                }
                if (gone) {
                    // A replaced member is still found by its name, so its data has to differ; a
                    // deleted one must not be found at all.
                    EXPECT_TRUE(kept == nullptr || kept->data != m.data) << m.name << " was carried over";
                    continue;
                }
                ASSERT_NE(kept, nullptr) << m.name;
                ++found;
                Bytes old_bytes(old.begin() + (long)m.header_at, old.begin() + (long)end);
                // Stops the test before the slice below could run past the end of the new archive.
                ASSERT_LE(kept->header_at + old_bytes.size(), now.size()) << m.name;
                // Sliced at the member's new offset, since removing an earlier member shifts those
                // behind it.
                Bytes new_bytes(now.begin() + (long)kept->header_at, now.begin() + (long)(kept->header_at + old_bytes.size()));
                EXPECT_TRUE(new_bytes == old_bytes) << m.name << " differs from the old archive's bytes";
            }
            // Also catches a name in gone that matches no old member: with seven members, one
            // deletion must leave six and two must leave five.
            EXPECT_EQ(found, before.members.size() - c.gone.size());
        }
    }
}

}  // namespace
