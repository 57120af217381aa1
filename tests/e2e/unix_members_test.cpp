// Members written on Linux carry a 'U' extension: their permissions, the case of their names
// and their times (to the second, and beyond 2038) come back on extraction, and an update
// of unchanged files adds nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

// Packs files that have real permission bits and modification times through the program, then
// looks at what became of them in the parsed archive headers, in the listing and in the extracted
// files. Extraction of packed files goes to a directory of its own, so originals and copies can be
// compared side by side. The time tests go on to run u and f over the same archive and require it
// to stay the same byte for byte. A file made one second newer comes last, because that step does
// change the archive.
const int64_t TIME_2050 = 2529748800;  // 2050-03-01 12:00:00 UTC
// 2100 is not a leap year, so this is the day after February 28; date arithmetic that only divides
// by four would show February 29 here.
const int64_t TIME_2100 = 4107542400;  // 2100-03-01 00:00:00 UTC
const int64_t TIME_1975 = 157766400;   // 1975-01-01 00:00:00 UTC, before any DOS stamp
const int64_t TIME_2107 = 4328380800;  // 2107-03-01 00:00:00 UTC, past unsigned 32-bit seconds
const int64_t UNSIGNED_TIME_MAX = 4294967295;  // 2106-02-07 06:28:15 UTC

// A failed stat is a test failure but does not stop the test; the zeroed result then gives mode 0
// and time 0 to the comparisons that follow, not leftover memory.
struct stat status_of(const std::string& path) {
    struct stat st = {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

// Runs letters on arc.lzh in the workspace w (extra arguments follow) under the mask.
RunResult run_masked(const Workspace& w, const std::string& directory, std::vector<std::string> args, int mask) {
    // Relative names in args are looked up in directory, not in the workspace, so callers that
    // extract into another directory pass the archive as w.at("arc.lzh").
    RunOptions o = w.options();
    o.directory = directory;
    o.creation_mask = mask;
    return w.run_with(args, o);
}

TEST(UnixMembers, PermissionsComeBackMaskedAndWithoutSpecialBits) {
    struct Case { const char* name; unsigned mode; };
    const Case files[] = {
        {"private", 0600}, {"script", 0755}, {"read_only", 0444}, {"set_id", 06755}, {"sticky", 01777},
    };
    // 022 takes write permission from group and others, 077 takes everything from them, and 0
    // takes nothing, so under 0 the permissions must come back in full.
    for (int mask : {022, 077, 0}) {
        SCOPED_TRACE(mask);
        Workspace w;
        for (const Case& f : files) {
            w.file(f.name, std::string("data of ") + f.name);
            // The mode is set after the file is written: chmod is not subject to the creation
            // mask, and a 0444 file could not be opened for writing by an ordinary user.
            ASSERT_EQ(::chmod(w.at(f.name).c_str(), f.mode), 0);
        }
        std::vector<std::string> add = {"aq", "arc.lzh"};
        for (const Case& f : files) add.push_back(f.name);
        RunResult a = w.run(add);
        ASSERT_EQ(a.exit_code, 0) << a.err;

        ArchiveRead archive = read_archive(read_file(w.at("arc.lzh")));
        ASSERT_EQ(archive.members.size(), std::size(files));
        for (const ArchiveMember& m : archive.members) {
            SCOPED_TRACE(m.name);
            EXPECT_EQ(m.system_type, 'U');
            // A member whose name is not in the table leaves mode at 0, and the comparison below
            // then fails for it.
            unsigned mode = 0;
            for (const Case& f : files) {
                if (m.name == f.name) mode = f.mode;
            }
            // Packing keeps the file type and the special bits: set_id is stored as 0100000 |
            // 06755 = 0106755. They are dropped on extraction, not here.
            EXPECT_EQ(m.unix_mode, S_IFREG | mode) << "stored as the file has it";
            // The comparison is on 16 bits, so an id above 65535 is expected as its low half:
            // 66536 as 1000.
            EXPECT_EQ(m.unix_uid, (uint16_t)::getuid());
            EXPECT_EQ(m.unix_gid, (uint16_t)::getgid());
        }

        std::string out = w.scratch / "out";
        ::mkdir(out.c_str(), 0755);
        RunResult x = run_masked(w, out, {"xq", w.at("arc.lzh")}, mask);
        ASSERT_EQ(x.exit_code, 0) << x.err;
        for (const Case& f : files) {
            struct stat st = status_of(out + "/" + f.name);
            // Masking with 07777 keeps the special bits of the extracted file in view, so one that
            // survived would fail. For set_id under 022, 06755 becomes 0755; for sticky under 077,
            // 01777 becomes 0700.
            EXPECT_EQ(st.st_mode & 07777, f.mode & 0777 & ~(unsigned)mask) << f.name;
            EXPECT_EQ(to_string(read_file(out + "/" + f.name)), std::string("data of ") + f.name);
        }
    }
}

TEST(UnixMembers, OnlyMembersWithAModeGetIt) {
    // A member without a 'U' extension keeps the attribute mapping: the permissions of a new
    // file, without write permission when the read-only bit is set.
    MemberPlan plain = stored("plain", "p");
    MemberPlan read_only = stored("read_only", "r");
    // 0x01 is the DOS read-only bit and 0x20 the archive bit.
    read_only.attribute = 0x21;
    MemberPlan unix_member = stored("unix", "u");
    unix_member.system_type = 'U';
    unix_member.extension = unix_extension(1000000000, S_IFREG | 0640);
    MemberPlan time_only = stored("time_only", "t");
    time_only.system_type = 'U';
    // Cut to its first four bytes, the field still has the time but ends before the mode, so this
    // member must get the permissions of a new file. The full extension has to be built first.
    time_only.extension = Bytes(unix_member.extension.begin(), unix_member.extension.begin() + 4);
    MemberPlan directory = stored("private\\", "");
    directory.attribute = 0x10;
    directory.system_type = 'U';
    directory.extension = unix_extension(1000000000, S_IFDIR | 02770);
    Workspace w;
    // The directory comes before the file inside it. Creating that file changes the directory's
    // modification time, so the stored time only survives if it is applied after the contents are
    // written.
    w.archive("arc.lzh", {plain, read_only, time_only, unix_member, directory, stored("private\\inside", "i")});
    RunResult x = run_masked(w, w.work, {"xq", "arc.lzh"}, 022);
    ASSERT_EQ(x.exit_code, 0) << x.err;
    // 02770 loses set-group-id to become 0770, and the mask 022 makes that 0750.
    EXPECT_EQ(status_of(w.at("private")).st_mode & 07777, 0750u) << "a directory's mode, without set-group-id";
    EXPECT_EQ(status_of(w.at("private")).st_mtime, 1000000000) << "and its time, after the file inside it";
    EXPECT_EQ(to_string(read_file(w.at("private/inside"))), "i");
    EXPECT_EQ(status_of(w.at("plain")).st_mode & 07777, 0644u);
    // A new file under 022 would have 0644; taking away write permission leaves 0444.
    EXPECT_EQ(status_of(w.at("read_only")).st_mode & 07777, 0444u);
    EXPECT_EQ(status_of(w.at("time_only")).st_mode & 07777, 0644u);
    // 0640 passes the mask unchanged and differs from the 0644 of a new file, so it can only come
    // from the member.
    EXPECT_EQ(status_of(w.at("unix")).st_mode & 07777, 0640u);
    EXPECT_EQ(status_of(w.at("unix")).st_mtime, 1000000000);
}

TEST(UnixMembers, NamesKeepTheirCase) {
    Workspace w;
    w.file("README.TXT", "upper");
    // Folding to lower case would change both names, folding to upper case only this one.
    w.file("Makefile", "mixed");
    RunResult a = w.run({"aq", "arc.lzh", "README.TXT", "Makefile"});
    ASSERT_EQ(a.exit_code, 0) << a.err;
    RunResult l = w.run({"l", "arc.lzh"});
    EXPECT_NE(l.out.find("README.TXT"), std::string::npos) << l.out;

    std::string out = w.scratch / "out";
    ::mkdir(out.c_str(), 0755);
    RunResult x = run_masked(w, out, {"xq", w.at("arc.lzh")}, 022);
    ASSERT_EQ(x.exit_code, 0) << x.err;
    // The whole directory is compared, so an additional file under another spelling would fail as
    // well.
    EXPECT_EQ(entries(out), (std::vector<std::string>{"Makefile", "README.TXT"}));
}

// Times to the second inside the 'U' field's signed 32 bits, to the even second of the DOS
// stamp after early 2038; and u on files that did not change adds nothing.
TEST(UnixMembers, TimesComeBackAndAnUpdateOfUnchangedFilesAddsNothing) {
    // The odd seconds show which field a time came from: TIME_2100 + 3 comes back as + 2 from the
    // two-second DOS stamp, while BASE_TIME + 1 comes back exactly. The 1975 time lies before the
    // first DOS stamp of 1980 but fits signed 32-bit seconds.
    struct Case { const char* name; int64_t mtime; int64_t extracted; const char* listed; };
    const Case files[] = {
        {"odd_2020", BASE_TIME + 1, BASE_TIME + 1, "Jan  1 12:00 2020"},
        {"odd_2050", TIME_2050 + 1, TIME_2050, "Mar  1 12:00 2050"},
        {"odd_2100", TIME_2100 + 3, TIME_2100 + 2, "Mar  1 00:00 2100"},
        {"before_1980", TIME_1975 + 1, TIME_1975 + 1, "Jan  1 00:00 1975"},
    };
    Workspace w;
    std::vector<std::string> names;
    for (const Case& f : files) {
        w.file(f.name, std::string("time of ") + f.name, f.mtime);
        names.push_back(f.name);
    }
    std::vector<std::string> add = {"aq", "arc.lzh"};
    add.insert(add.end(), names.begin(), names.end());
    ASSERT_EQ(w.run(add).exit_code, 0);

    RunResult v = w.run({"v", "arc.lzh"});
    for (const Case& f : files) {
        EXPECT_NE(v.out.find(f.listed), std::string::npos) << f.name << "\n" << v.out;
    }

    std::string out = w.scratch / "out";
    ::mkdir(out.c_str(), 0755);
    RunResult x = run_masked(w, out, {"xq", w.at("arc.lzh")}, 022);
    ASSERT_EQ(x.exit_code, 0) << x.err;
    for (const Case& f : files) {
        EXPECT_EQ((int64_t)status_of(out + "/" + f.name).st_mtime, f.extracted) << f.name;
    }

    // odd_2050 is one second later on disk than the time extraction gives for its member, so a
    // plain "file is newer" comparison would freeze it again on every run. Both letters must treat
    // such a pair as unchanged.
    for (const char* letters : {"u", "f"}) {
        Bytes before = read_file(w.at("arc.lzh"));
        std::vector<std::string> update = {letters, "arc.lzh"};
        update.insert(update.end(), names.begin(), names.end());
        RunResult u = w.run(update);
        EXPECT_EQ(u.exit_code, 0) << u.err;
        EXPECT_EQ(u.out, "") << letters << ": nothing is frozen again";
        EXPECT_TRUE(read_file(w.at("arc.lzh")) == before) << letters;
    }
    // The extracted copies did not change either, so they update nothing.
    RunOptions o = w.options();
    // Run from out, the same names mean the extracted copies, whose times may already be rounded
    // to even seconds.
    o.directory = out;
    std::vector<std::string> update = {"u", w.at("arc.lzh")};
    update.insert(update.end(), names.begin(), names.end());
    Bytes before = read_file(w.at("arc.lzh"));
    RunResult u = w.run_with(update, o);
    EXPECT_EQ(u.out, "") << u.err;
    EXPECT_TRUE(read_file(w.at("arc.lzh")) == before);

    // One second later is newer.
    set_mtime(w.at("odd_2020"), BASE_TIME + 2);
    RunResult newer = w.run({"u", "arc.lzh", "odd_2020"});
    EXPECT_NE(newer.out.find("odd_2020 - Frozen"), std::string::npos) << newer.out;
}

// Levels 1 and 2 hold the time as unsigned 32-bit seconds, to the second until early 2106;
// for a later time level 1 gives the even second of its DOS stamp and level 2 the field's
// largest value. Either way u and f on files that did not change add nothing.
TEST(UnixMembers, TimesOfLevels1And2ComeBackAndAnUpdateOfUnchangedFilesAddsNothing) {
    // For odd_2107 the file's 4328380803 seconds exceed 4294967295, the most an unsigned 32-bit
    // field holds.
    struct Case { const char* name; int64_t mtime; int64_t level1; int64_t level2; };
    const Case files[] = {
        {"odd_2020", BASE_TIME + 1, BASE_TIME + 1, BASE_TIME + 1},
        {"odd_2050", TIME_2050 + 1, TIME_2050 + 1, TIME_2050 + 1},
        {"odd_2100", TIME_2100 + 3, TIME_2100 + 3, TIME_2100 + 3},
        {"odd_2107", TIME_2107 + 3, TIME_2107 + 2, UNSIGNED_TIME_MAX},
    };
    for (const char* level : {"1", "2"}) {
        SCOPED_TRACE(level);
        const std::string level_option = std::string("--header-level=") + level;
        // Each level gets a fresh workspace, since the end of the round changes both odd_2020 and
        // the archive.
        Workspace w;
        std::vector<std::string> names;
        for (const Case& f : files) {
            w.file(f.name, std::string("time of ") + f.name, f.mtime);
            names.push_back(f.name);
        }
        std::vector<std::string> add = {level_option, "aq", "arc.lzh"};
        add.insert(add.end(), names.begin(), names.end());
        ASSERT_EQ(w.run(add).exit_code, 0);

        std::string out = w.scratch / "out";
        ::mkdir(out.c_str(), 0755);
        RunResult x = run_masked(w, out, {"xq", w.at("arc.lzh")}, 022);
        ASSERT_EQ(x.exit_code, 0) << x.err;
        for (const Case& f : files) {
            int64_t expected = level[0] == '1' ? f.level1 : f.level2;
            EXPECT_EQ((int64_t)status_of(out + "/" + f.name).st_mtime, expected) << f.name;
        }

        // In level 2 the member of odd_2107 is stamped 33413508 seconds, over a year, before its
        // file, and still must not count as older.
        for (const char* letters : {"u", "f"}) {
            Bytes before = read_file(w.at("arc.lzh"));
            std::vector<std::string> update = {level_option, letters, "arc.lzh"};
            update.insert(update.end(), names.begin(), names.end());
            RunResult u = w.run(update);
            EXPECT_EQ(u.exit_code, 0) << u.err;
            EXPECT_EQ(u.out, "") << letters << ": nothing is frozen again";
            EXPECT_TRUE(read_file(w.at("arc.lzh")) == before) << letters;
        }
        // Moving from + 1 to + 2 is the smallest step that whole seconds can show, and it has to
        // be enough for u.
        set_mtime(w.at("odd_2020"), BASE_TIME + 2);
        RunResult newer = w.run({level_option, "u", "arc.lzh", "odd_2020"});
        EXPECT_NE(newer.out.find("odd_2020 - Frozen"), std::string::npos) << newer.out;
    }
}

}  // namespace
