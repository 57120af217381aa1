// The commands l and v as a user runs them: exact listings, totals, selection, names of
// archives, self-extracting archives and damaged archives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/time.h>

#include <string>
#include <vector>

#include "archive_builder.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The totals line of a listing ends with the time of the archive file itself, so the expected
// texts below can be exact only if each archive carries this fixed time ("Mar  4 05:06 1995" in
// UTC).
const int32_t MARCH_4_1995 = 794293567;  // 1995-03-04 05:06:07 UTC, the archives' own time

// The title already holds the first rule line; SHORT_SEPARATOR is the same rule again, printed
// between the last member and the totals. With the letter q the title, the rule and the totals are
// all absent.
const char SHORT_TITLE[] =
    "   SIZE  RATIO     STAMP    NAME\n"
    "------- ------ ------------ --------------------\n";
const char SHORT_SEPARATOR[] = "------- ------ ------------ --------------------\n";
const char LONG_TITLE[] =
    " PACKED    SIZE  RATIO  CRC       STAMP       NAME\n"
    "------- ------- ------ ---- ----------------- -------------\n";
const char LONG_SEPARATOR[] = "------- ------- ------ ---- ----------------- -------------\n";

// Writes an archive file whose own modification time is MARCH_4_1995.
void write_archive(const std::string& path, const Bytes& bytes) {
    // The bytes go in before the time is set: a write after utimes would move the modification
    // time to now.
    write_file(path, bytes);
    // The first entry is the access time, the second the modification time; both have zero
    // microseconds.
    struct timeval times[2] = {{MARCH_4_1995, 0}, {MARCH_4_1995, 0}};
    // An ASSERT in a helper leaves only the helper, so a failure here is recorded but the calling
    // test runs on.
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

// The packed bytes are filler and no compressor made them; size and CRC are simply what the header
// is to claim. That is enough for l and v, which show header values, but such a member is not
// meant for tests that unpack.
MemberPlan packed_member(const char* name, size_t packed, int32_t original, uint16_t crc) {
    MemberPlan m;
    m.method = "-lh1-";
    m.name = name;
    m.data.assign(packed, 0x5A);
    m.original_size = original;
    m.crc = crc;
    return m;
}

// Four members: a compressed one, an empty one without time, one from a Unix system
// (time from its extension, name as stored) and one without CRC from an old header.
Bytes four_members() {
    // 617 of 1234 bytes gives the ratio 50.0% exactly.
    MemberPlan foo = packed_member("foo.c", 617, 1234, 0x1A2B);
    MemberPlan empty = stored_member("empty", "");
    // A zero stamp means no time: the listing leaves the date column blank and keeps the name in
    // its place.
    empty.dos_stamp = 0;
    MemberPlan unix_member = packed_member("Src/Main.C", 100, 300, 0xBEEF);
    unix_member.system_type = 'U';
    unix_member.extension = unix_extension(946782245, 0x81A4);  // 2000-01-02 03:04:05 UTC
    // Packed is larger than original here, so the ratio passes 100: 10 / 5 gives 200.0%. The name
    // is stored in capitals and listed as old.txt, unlike the Unix member's, which keeps its case.
    MemberPlan old = packed_member("OLD.TXT", 10, 5, 0);
    old.method = "-lh0-";
    // Without a CRC the long form shows "****". The empty member does have one, and its value is
    // shown as 0000.
    old.with_crc = false;
    // The high half 0x0B9F holds the date (year 1980 + 5, month 12, day 31), the low half 0xBF40
    // the time (23 hours, 58 minutes, 0 seconds).
    old.dos_stamp = 0x0B9FBF40;  // 1985-12-31 23:58:00
    return archive_bytes({foo, empty, unix_member, old});
}

TEST(ListCommand, BothFormsExactlyInTwoTimeZones) {
    ScratchDir dir;
    write_archive(dir / "arc.lzh", four_members());
    // The ratio in the totals is that of the sums, not the mean of the rows: packed 617 + 0 + 100
    // + 10 = 727, original 1234 + 0 + 300 + 5 = 1539, and 727 / 1539 is 47.2%. A member of size 0
    // has no ratio and shows stars.
    const std::string short_utc = std::string(SHORT_TITLE) +
                                  "   1234  50.0% Jun 15  1990 foo.c\n"
                                  "      0 ******              empty\n"
                                  "    300  33.3% Jan  2  2000 Src/Main.C\n"
                                  "      5 200.0% Dec 31  1985 old.txt\n" +
                                  SHORT_SEPARATOR + "   1539  47.2% Mar  4  1995    4 files \n";
    const std::string long_utc = std::string(LONG_TITLE) +
                                 "    617    1234  50.0% 1a2b Jun 15 14:30 1990 foo.c\n"
                                 "      0       0 ****** 0000                   empty\n"
                                 "    100     300  33.3% beef Jan  2 03:04 2000 Src/Main.C\n"
                                 "     10       5 200.0% **** Dec 31 23:58 1985 old.txt\n" +
                                 LONG_SEPARATOR + "    727    1539  47.2%      Mar  4 05:06 1995    4 files \n";
    // Three hours east: the stamps keep their wall-clock time, the Unix member's time and
    // the archive's own time move.
    const std::string long_east = std::string(LONG_TITLE) +
                                  "    617    1234  50.0% 1a2b Jun 15 14:30 1990 foo.c\n"
                                  "      0       0 ****** 0000                   empty\n"
                                  "    100     300  33.3% beef Jan  2 06:04 2000 Src/Main.C\n"
                                  "     10       5 200.0% **** Dec 31 23:58 1985 old.txt\n" +
                                  LONG_SEPARATOR + "    727    1539  47.2%      Mar  4 08:06 1995    4 files \n";
    struct Case { const char* letters; const char* zone; std::string out; };
    // Capital L must give the same listing as l. In a POSIX zone the sign counts westward, so
    // "<+03>-3" is three hours east of UTC: 03:04 becomes 06:04.
    const Case cases[] = {
        {"l", "TZ=UTC", short_utc},
        {"L", "TZ=UTC", short_utc},
        {"v", "TZ=UTC", long_utc},
        {"v", "TZ=<+03>-3", long_east},
        {"lq", "TZ=UTC",
         "   1234  50.0% Jun 15  1990 foo.c\n"
         "      0 ******              empty\n"
         "    300  33.3% Jan  2  2000 Src/Main.C\n"
         "      5 200.0% Dec 31  1985 old.txt\n"},
        {"vq", "TZ=UTC", "    100     300  33.3% beef Jan  2 03:04 2000 Src/Main.C\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {c.letters, "arc.lzh"};
        // The lower-case argument has to find the member stored as Src/Main.C, and the row must
        // still show the name as stored.
        if (std::string(c.letters) == "vq") args.push_back("src/main.c");
        RunResult r = run_pemrix(args, {dir.path, "", true, {c.zone}});
        EXPECT_EQ(r.out, c.out) << c.letters << " " << c.zone;
        EXPECT_EQ(r.err, "") << c.letters;
        EXPECT_EQ(r.exit_code, 0) << c.letters;
    }
}

// With an original size of 0 there is nothing to divide by, so the totals show stars. The count is
// padded to a fixed width: "1 file  " is as long as "0 files ".
TEST(ListCommand, TotalsCountFilesAndShowStarsWithoutData) {
    ScratchDir dir;
    struct Case { const char* what; Bytes archive; std::string short_out; std::string long_tail; };
    // A file of a single zero byte and a file of no bytes at all are both valid empty archives:
    // exit code 0 and a complete listing with no rows.
    const Case cases[] = {
        {"end marker only", {0}, std::string(SHORT_TITLE) + SHORT_SEPARATOR + "      0 ****** Mar  4  1995    0 files \n",
         "      0       0 ******      Mar  4 05:06 1995    0 files \n"},
        {"empty file", {}, std::string(SHORT_TITLE) + SHORT_SEPARATOR + "      0 ****** Mar  4  1995    0 files \n",
         "      0       0 ******      Mar  4 05:06 1995    0 files \n"},
        {"one member", archive_bytes({stored_member("a.txt", "hello")}),
         std::string(SHORT_TITLE) + "      5 100.0% Jun 15  1990 a.txt\n" + SHORT_SEPARATOR +
             "      5 100.0% Mar  4  1995    1 file  \n",
         "      5       5 100.0%      Mar  4 05:06 1995    1 file  \n"},
    };
    for (const Case& c : cases) {
        write_archive(dir / "arc.lzh", c.archive);
        RunResult r = run_pemrix({"l", "arc.lzh"}, {dir.path});
        EXPECT_EQ(r.out, c.short_out) << c.what;
        EXPECT_EQ(r.exit_code, 0) << c.what;
        r = run_pemrix({"v", "arc.lzh"}, {dir.path});
        // Without this check a shorter output would make the unsigned subtraction below wrap
        // round, and substr would throw instead of reporting a failed comparison.
        ASSERT_GE(r.out.size(), c.long_tail.size()) << c.what;
        EXPECT_EQ(r.out.substr(r.out.size() - c.long_tail.size()), c.long_tail) << c.what;
    }
}

TEST(ListCommand, FileArgumentsSelectMembersIgnoringCaseAndSeparator) {
    ScratchDir dir;
    write_archive(dir / "arc.lzh", archive_bytes({stored_member("b.txt", "bb"), stored_member("OLD.TXT", "old"),
                                                  stored_member("sub\\a.txt", "a")}));
    // The arguments are in another order than the members: rows follow the archive, not the
    // command line. The totals count only what was selected, 3 + 1 = 4 bytes in 2 files, and one
    // name that is not found makes the exit code 2 although the others are listed.
    RunResult r = run_pemrix({"l", "arc.lzh", "sub/a.txt", "Old.Txt", "missing"}, {dir.path});
    EXPECT_EQ(r.out, std::string(SHORT_TITLE) +
                         "      3 100.0% Jun 15  1990 old.txt\n"
                         "      1 100.0% Jun 15  1990 sub\\a.txt\n" +
                         SHORT_SEPARATOR + "      4 100.0% Mar  4  1995    2 files \n");
    EXPECT_EQ(r.err, "pemrix missing: not in the archive\n");
    EXPECT_EQ(r.exit_code, 2);
}

TEST(ListCommand, SelfExtractingArchiveIsReadBehindItsProgramCode) {
    ScratchDir dir;
    Bytes file = self_extracting(archive_bytes({stored_member("a.txt", "hello")}));
    const std::string listed = std::string(SHORT_TITLE) + "      5 100.0% Jun 15  1990 a.txt\n" + SHORT_SEPARATOR +
                               "      5 100.0% Mar  4  1995    1 file  \n";
    // Read from the first byte, the program code is a damaged header.
    const std::string from_first_byte = std::string(SHORT_TITLE) + SHORT_SEPARATOR + "      0 ****** Mar  4  1995    0 files \n";
    struct Case { const char* name; std::string out; std::string err; int exit_code; };
    // All three files hold the same bytes, so the name alone decides. The lower-case endings .exe
    // and .com start the search for the first header; SFX.EXE gets no search, which leads to two
    // warnings, no rows and exit code 2.
    const Case cases[] = {
        {"sfx.exe", listed, "", 0},
        {"sfx.com", listed, "", 0},
        {"SFX.EXE", from_first_byte,
         "pemrix Warning: Checksum error (Moxlo file?)\a\npemrix Warning: Unknown header (Moxlo file ?)\n", 2},
    };
    for (const Case& c : cases) {
        write_archive(dir / c.name, file);
        RunResult r = run_pemrix({"l", c.name}, {dir.path});
        EXPECT_EQ(r.out, c.out) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    }
}

TEST(ListCommand, ArchiveNameIsCompletedOrReportedMissing) {
    ScratchDir dir;
    write_archive(dir / "arc.lzh", archive_bytes({stored_member("a.txt", "hello")}));
    // A directory called box must not be taken for the archive; the name is completed to box.lzh,
    // which does not exist.
    ASSERT_EQ(::mkdir((dir / "box").c_str(), 0755), 0);
    // A name too long to be completed in its 255 characters; its first 255 name an archive
    // that must not be taken for it.
    const std::string long_directory(200, 'd');
    // The name has 200 + 1 + 100 = 301 characters. Its first 255 are the directory, the slash and
    // 54 of the letters n, which is the file written below; a name silently cut to that length
    // would open it and wrongly succeed.
    const std::string too_long = long_directory + "/" + std::string(100, 'n');
    ASSERT_EQ(::mkdir((dir / long_directory).c_str(), 0755), 0);
    write_archive(dir / too_long.substr(0, 255), archive_bytes({stored_member("a.txt", "hello")}));
    struct Case { std::string name; int exit_code; std::string err; };
    // Another extension is replaced, not kept: arc.zip does not exist here, yet the listing of
    // arc.lzh is expected. Messages show the completed name, except for the one that is too long
    // to complete.
    const Case cases[] = {
        {"arc", 0, ""},
        {"arc.zip", 0, ""},
        {"gone", 1, "pemrix gone.lzh: No such file or directory\n"},
        {"gone.lzh", 1, "pemrix gone.lzh: No such file or directory\n"},
        {"sub/gone", 1, "pemrix sub/gone.lzh: No such file or directory\n"},
        {"box", 1, "pemrix box.lzh: No such file or directory\n"},
        {too_long, 1, "pemrix " + too_long + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_pemrix({"l", c.name}, {dir.path});
        EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
        EXPECT_EQ(r.err, c.err) << c.name;
        // A row that fails must leave standard output empty, without even a title.
        if (c.exit_code == 0) EXPECT_NE(r.out.find(" a.txt\n"), std::string::npos) << c.name;
        else EXPECT_EQ(r.out, "") << c.name;
    }
}

// Member data is skipped by seeking; an archive that arrives through a pipe cannot seek and
// must still list every member.
TEST(ListCommand, AnArchiveReadFromAPipeListsEveryMember) {
    ScratchDir dir;
    // The large member stands in the middle, so its 20000 bytes must be read through to reach the
    // header of c.txt. If they were skipped wrongly, the last row would be missing or damaged.
    MemberPlan big = stored_member("b.txt", std::string(20000, 'b'));
    Bytes archive = archive_bytes({stored_member("a.txt", "hello"), big, stored_member("c.txt", "hi")});
    RunResult r = run_pemrix({"lq", "/dev/stdin"}, {dir.path, to_string(archive)});
    EXPECT_EQ(r.out, "      5 100.0% Jun 15  1990 a.txt\n"
                     "  20000 100.0% Jun 15  1990 b.txt\n"
                     "      2 100.0% Jun 15  1990 c.txt\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.exit_code, 0);
}

// The same bytes through a pipe: the scan for the first header cannot come back, so the
// archive is refused instead of being listed as empty.
TEST(ListCommand, ASelfExtractingArchiveThatCannotSeekIsRefused) {
    ScratchDir dir;
    Bytes file = self_extracting(archive_bytes({stored_member("a.txt", "hello")}));
    // The link gives standard input a name ending in .exe, which is what makes the program look
    // for a header behind program code.
    ASSERT_EQ(::symlink("/dev/stdin", (dir / "arc.exe").c_str()), 0);
    for (const char* letters : {"l", "t", "x", "a"}) {
        RunOptions options{dir.path};
        options.stdin_data = to_string(file);
        RunResult r = run_pemrix({letters, "arc.exe", "a.txt"}, options);
        EXPECT_EQ(r.exit_code, 1) << letters;
        // A rewrite refuses a pipe before it reads anything.
        EXPECT_EQ(r.err, letters[0] == 'a' ? "pemrix Error: arc.exe - not a regular file: not changed\n"
                                           : "pemrix Error: arc.exe - a self-extracting archive is read from a "
                                             "file that can seek, not a pipe\n")
            << letters;
        // Only x could create a.txt, so this checks that the refusal comes before anything is
        // extracted.
        EXPECT_FALSE(file_exists(dir / "a.txt") && letters[0] == 'x') << letters;
    }
}

TEST(ListCommand, DamagedArchivesListWhatCanBeRead) {
    ScratchDir dir;
    const MemberPlan a = stored_member("a.txt", "hello");
    const MemberPlan b = stored_member("b.txt", "hi");
    // A wrong header checksum is only a warning: the member is still listed and the walk goes on
    // to b.txt, but the exit code is 2.
    MemberPlan bad_sum = a;
    bad_sum.checksum_delta = 1;
    MemberPlan unknown = b;  // r = 23: CRC and one stray byte
    unknown.with_crc = false;
    unknown.system_type = 'M';
    unknown.extension = {1};
    // The header claims 1000000 packed bytes where only 5 follow. The listing shows the claim,
    // 1000000 / 5 or 20000000.0%, and then warns that the file ends too early.
    MemberPlan beyond = a;
    beyond.packed_size = 1000000;
    Bytes cut = archive_bytes({a, b}, false);
    // This keeps the whole first member and 10 bytes of the second, so the cut falls inside the
    // second header.
    cut.resize(member_bytes(a).size() + 10);

    const std::string line_a = "      5 100.0% Jun 15  1990 a.txt\n";
    const std::string line_b = "      2 100.0% Jun 15  1990 b.txt\n";
    const std::string both = std::string(SHORT_TITLE) + line_a + line_b + SHORT_SEPARATOR +
                             "      7 100.0% Mar  4  1995    2 files \n";
    const std::string only_a = std::string(SHORT_TITLE) + line_a + SHORT_SEPARATOR +
                               "      5 100.0% Mar  4  1995    1 file  \n";
    struct Case { const char* what; Bytes archive; std::string out; std::string err; int exit_code; };
    // The exit code grades the damage. A missing end marker is accepted (0); a warning still gives
    // a complete listing with totals (2); a header cut short is an error that stops the output
    // after the rows already printed, with no rule and no totals (1).
    const Case cases[] = {
        {"no end marker", archive_bytes({a, b}, false), both, "", 0},
        {"wrong checksum", archive_bytes({bad_sum, b}), both, "pemrix Warning: Checksum error (Moxlo file?)\a\n", 2},
        {"unknown header ends the walk", archive_bytes({a, unknown, b}), only_a,
         "pemrix Warning: Unknown header (Moxlo file ?)\n", 2},
        {"data past the end of the file", archive_bytes({beyond}),
         std::string(SHORT_TITLE) + "      5 20000000.0% Jun 15  1990 a.txt\n" + SHORT_SEPARATOR +
             "      5 20000000.0% Mar  4  1995    1 file  \n",
         "pemrix Warning: arc.lzh - ends inside the data of its last member\n", 2},
        {"header cut short", cut, std::string(SHORT_TITLE) + line_a, "pemrix Error: Invalid header (Moxlo file ?)\a\n",
         1},
    };
    for (const Case& c : cases) {
        write_archive(dir / "arc.lzh", c.archive);
        RunResult r = run_pemrix({"l", "arc.lzh"}, {dir.path, "", true, {}, 20});
        EXPECT_EQ(r.out, c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    }
}

}  // namespace
