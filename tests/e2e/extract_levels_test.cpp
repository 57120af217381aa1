// Archives with level-1 and level-2 headers through l, v, t and x: paths from the
// directory extension, modes and times restored, directory members, names in Shift_JIS,
// and the damaged and refused forms.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "extract_fixtures.h"
#include "json_reader.h"
#include "level_headers.h"

using namespace extract_fixtures;

namespace {

// The expected listings print times built on this base as UTC clock times (T_2001 + 3600 shows as
// 01:00), so the expectations hold only where local time is UTC.
const int64_t T_2001 = 978307200;   // 2001-01-01 00:00:00 UTC
const int64_t T_2050 = 2524608000;  // 2050-01-01 00:00:00 UTC, past the 32-bit signed range

// Members are laid end to end with no gap, so the offset of one is the summed size of those before
// it. The closing zero byte stands where the next header would begin and ends the archive; an
// empty list gives that byte alone.
Bytes archive_of(const std::vector<LevelMemberPlan>& members) {
    Bytes out;
    for (const LevelMemberPlan& m : members) {
        Bytes b = level_member_bytes(m);
        out.insert(out.end(), b.begin(), b.end());
    }
    out.push_back(0);
    return out;
}

// Zero-padded to four lowercase digits, as the listing's CRC column has them: 0x00A5 becomes
// "00a5". A 16-bit value needs five bytes with its terminator, so the buffer cannot be overrun.
std::string to_hex(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04x", value);
    return text;
}

// The time is kept in 64 bits so that the 2050 stamp compares without wrapping.
struct FileFacts {
    bool exists;
    bool directory;
    int64_t mtime;
    unsigned permissions;
};

// Uses lstat, so a link would be described itself and not its target. A path that cannot be
// examined gives exists = false with zeros, which callers must check before the other fields. The
// mask drops the file type and leaves the permission bits, set-id and sticky bits included.
FileFacts facts(const std::string& path) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return {false, false, 0, 0};
    return {true, S_ISDIR(st.st_mode), (int64_t)st.st_mtime, (unsigned)(st.st_mode & 07777)};
}

// Sorted by name, as the rewrite expects members: a directory member before its contents.
std::vector<LevelMemberPlan> mixed_members() {
    // The byte 0xFF ends each component of a directory extension: "src\xFFlib\xFF" comes out as
    // src/lib/. This member has a directory but no name and no data.
    LevelMemberPlan docs = level_stored_member(2, "", "");
    docs.method = "-lhd-";
    docs.directory = "docs\xFF";
    docs.unix_time = (uint32_t)(T_2001 + 3600);
    // 0x41E8 is octal 040750, the directory type plus the 0750 that the extraction test expects.
    docs.extensions = {mode_extension(0x41E8)};  // drwxr-x---

    // The only plan here without a mode extension, so the extraction test leaves its permissions
    // unchecked. Its time comes from the DOS stamp: the high half 0x2A21 is year 1980 + 21, month
    // 1, day 1, and the low half 0x2000 is hour 4.
    LevelMemberPlan inner = level_stored_member(1, "Inner.TXT", "inside the directory\n");
    inner.directory = "docs\xFF";
    inner.header_crc = false;
    inner.dos_stamp = 0x2A212000;  // 2001-01-01 04:00:00 local

    // Created with empty data and then filled by hand, because size and CRC must describe the
    // three unpacked bytes "abc" while the data is the packed stream.
    LevelMemberPlan packed = level_stored_member(2, "abc.txt", "");
    packed.method = "-lh1-";
    packed.directory = "src\xFFlib\xFF";
    packed.data = LH1_ABC;
    packed.original_size = 3;
    packed.crc = crc16(to_bytes("abc"));
    // 2524608000 still fits an unsigned 32-bit field; a reader taking the field as signed would
    // get a date before 1970.
    packed.unix_time = (uint32_t)T_2050;
    packed.extensions = {mode_extension(0x81ED)};  // -rwxr-xr-x

    // The path sits in the base name with a backslash and no directory extension is set; it is
    // still expected as WIN/NOTE.TXT. The expected 02:00 is the time given to the times extension.
    LevelMemberPlan windows = level_stored_member(1, "", "written on Windows\r\n");
    windows.base_name = "WIN\\NOTE.TXT";
    windows.system_id = 'W';
    windows.header_crc = false;
    windows.extensions = {windows_times_extension(T_2001 + 7200, 1234567), mode_extension(0x8180)};
    return {docs, inner, packed, windows};
}

TEST(ExtractLevels, ListTestAndExtractWithTimesAndModes) {
    // One archive goes through all the reading commands, so the listing, the JSON, the test and
    // the extracted files are held to the same four members.
    Workspace w;
    write_file(w.at("m.lzh"), archive_of(mixed_members()));

    RunResult v = w.run({"vq", "m.lzh"});
    EXPECT_EQ(v.exit_code, 0) << v.err;
    // The sizes are packed, then original, and the ratio is packed over original: 4 / 3 gives
    // 133.3%. The directory has no size to divide by and shows asterisks.
    EXPECT_EQ(v.out,
              "      0       0 ****** 0000 Jan  1 01:00 2001 docs/\n"
              "     21      21 100.0% " + to_hex(crc16(to_bytes("inside the directory\n"))) +
                  " Jan  1 04:00 2001 docs/Inner.TXT\n"
                  "      4       3 133.3% " + to_hex(crc16(to_bytes("abc"))) +
                  " Jan  1 00:00 2050 src/lib/abc.txt\n"
                  "     20      20 100.0% " + to_hex(crc16(to_bytes("written on Windows\r\n"))) +
                  " Jan  1 02:00 2001 WIN/NOTE.TXT\n");
    RunResult json = w.run({"--json", "v", "m.lzh"});
    std::vector<JsonValue> objects;
    std::string problem;
    ASSERT_TRUE(parse_json_lines(json.out, &objects, &problem)) << problem << "\n" << json.out;
    std::vector<std::string> methods;
    // An object without a method adds an empty string instead of following a null pointer, so the
    // gap shows up in the comparison below, which also fixes the number and order of the objects.
    for (const JsonValue& o : objects) methods.push_back(o.find("method") ? o.find("method")->text : "");
    EXPECT_EQ(methods, (std::vector<std::string>{"-lhd-", "-lh0-", "-lh1-", "-lh0-"}));

    RunResult t = w.run({"tq", "m.lzh"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.err, "");

    RunResult x = w.run({"xq", "m.lzh"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(x.err, "");
    EXPECT_EQ(to_string(read_file(w.at("docs/Inner.TXT"))), "inside the directory\n");
    EXPECT_EQ(to_string(read_file(w.at("src/lib/abc.txt"))), "abc");
    EXPECT_EQ(to_string(read_file(w.at("WIN/NOTE.TXT"))), "written on Windows\r\n");
    // A permissions value of 0 means "not checked"; it is used for the member that carries no
    // mode.
    struct Expect { const char* path; bool directory; int64_t mtime; unsigned permissions; };
    const Expect expected[] = {
        {"docs", true, T_2001 + 3600, 0750},  // restored after its contents were written
        {"docs/Inner.TXT", false, T_2001 + 4 * 3600, 0},
        {"src/lib/abc.txt", false, T_2050, 0755},
        {"WIN/NOTE.TXT", false, T_2001 + 7200, 0600},
    };
    for (const Expect& e : expected) {
        FileFacts f = facts(w.at(e.path));
        // Fatal, since the zeros reported for a missing file would only add misleading failures on
        // time and mode.
        ASSERT_TRUE(f.exists) << e.path;
        EXPECT_EQ(f.directory, e.directory) << e.path;
        EXPECT_EQ(f.mtime, e.mtime) << e.path;
        if (e.permissions != 0) {
            EXPECT_EQ(f.permissions, e.permissions) << e.path;
        }
    }
}

TEST(ExtractLevels, ShiftJisNamesBecomeUtf8UnlessTheVariableSaysOtherwise) {
    Workspace w;
    // The second byte of this Shift_JIS character is 0x5C, the code of a backslash. The name must
    // be converted before it is split at separators, or the character would be cut in two.
    write_file(w.at("j.lzh"), archive_of({level_stored_member(2, "\x95\x5C.txt", "hyou")}));
    RunResult l = w.run({"lq", "j.lzh"});
    EXPECT_NE(l.out.find(" \xE8\xA1\xA8.txt\n"), std::string::npos) << l.out;
    RunResult x = w.run({"xq", "j.lzh", "\xE8\xA1\xA8.txt"});  // selected by its UTF-8 name
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(to_string(read_file(w.at("\xE8\xA1\xA8.txt"))), "hyou");

    // The environment has to be set for these runs, so they go through run_pemrix; the directory
    // is then given by hand because j.lzh is a relative name.
    RunOptions raw;
    raw.directory = w.work;
    raw.env = {"PEMRIX_NAME_ENCODING=raw"};
    RunResult kept = run_pemrix({"lq", "j.lzh"}, raw);
    // With conversion off, the byte 0x5C counts as a separator: the name becomes folder \x95 and
    // file .txt.
    EXPECT_NE(kept.out.find(" \x95/.txt\n"), std::string::npos) << kept.out;

    RunOptions unknown = raw;
    unknown.env = {"PEMRIX_NAME_ENCODING=NO-SUCH-CODE"};
    RunResult refused = run_pemrix({"xq", "j.lzh"}, unknown);
    // An unusable setting ends the command with status 1, unlike the status 2 that the damage
    // tests expect when members are skipped or warned about.
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "pemrix Error: unknown name encoding \"NO-SUCH-CODE\" in PEMRIX_NAME_ENCODING\n");

    // The rewrite finds the member by the same name.
    RunResult d = w.run({"dq", "j.lzh", "\xE8\xA1\xA8.txt"});
    EXPECT_EQ(d.exit_code, 0) << d.err;
    // The archive's sole member is deleted, so just the closing zero byte is left.
    EXPECT_EQ(read_file(w.at("j.lzh")), Bytes{0});
}

TEST(ExtractLevels, DamagedAndRefusedMembersAreReportedAndTheRestKept) {
    LevelMemberPlan before = level_stored_member(2, "before.txt", "first");
    LevelMemberPlan long_path = level_stored_member(2, std::string(5000, 'n'), "no room");
    LevelMemberPlan escape = level_stored_member(2, "evil.txt", "outside");
    escape.directory = "..\xFF";
    // Only the checksum over the header is off by one. The member is warned about but still
    // extracted, which is why crc.txt is in the first case's list of files.
    LevelMemberPlan bad_crc = level_stored_member(2, "crc.txt", "header crc is wrong");
    bad_crc.header_crc_delta = 1;
    LevelMemberPlan after = level_stored_member(1, "after.txt", "last");
    Bytes archive = archive_of({before, long_path, escape, bad_crc, after});
    struct Case { const char* what; Bytes bytes; std::vector<std::string> extracted; std::vector<std::string> messages; };
    Bytes cut_chain = archive_of({before, bad_crc});
    // The second member begins where the first one's bytes end. In a level-2 header the size of
    // the first extension starts at offset 24, so 0xF0 in its low byte claims at least 240 bytes.
    size_t second = level_member_bytes(before).size();
    cut_chain[second + 24] = 0xF0;  // the first extension runs past its header
    const Case cases[] = {
        {"refused and warned members", archive, {"before.txt", "crc.txt", "after.txt"},
         {" - name too long, skipped", "../evil.txt - Unsafe path, skipped", "Checksum error"}},
        {"damaged chain ends the walk", cut_chain, {"before.txt"}, {"Damaged header"}},
    };
    for (const Case& c : cases) {
        Workspace w;
        write_file(w.at("d.lzh"), c.bytes);
        RunResult x = w.run({"xq", "d.lzh"});
        EXPECT_EQ(x.exit_code, 2) << c.what << x.err;
        for (const std::string& m : c.messages) EXPECT_NE(x.err.find(m), std::string::npos) << c.what << x.err;
        for (const std::string& name : c.extracted) EXPECT_TRUE(file_exists(w.at(name))) << c.what << name;
        // The size tells the two cases apart: three names mean the walk passed the bad members and
        // crc.txt exists, one name means it stopped before crc.txt could be made.
        EXPECT_EQ(file_exists(w.at("crc.txt")), c.extracted.size() > 1) << c.what << ": the walk ends at damage";
        // The working directory lies directly inside scratch, so this is where ../evil.txt would
        // have landed.
        EXPECT_FALSE(file_exists(w.scratch / "evil.txt")) << "nothing written outside";
        // Listing writes no files, yet must report the same damage through its exit status.
        RunResult l = w.run({"l", "d.lzh"});
        EXPECT_EQ(l.exit_code, 2) << c.what;
    }
}

// A name the file system refuses (a component longer than it takes) is written under its
// short form; the names it takes are written as they are.
TEST(ExtractLevels, AComponentTooLongForTheFileSystemTakesItsShortForm) {
    Workspace w;
    // 304 bytes, above the usual limit of 255 for one component. The short form keeps the first
    // eight characters and the extension: llllllll.txt.
    LevelMemberPlan long_leaf = level_stored_member(2, std::string(300, 'l') + ".txt", "long leaf");
    LevelMemberPlan long_folder = level_stored_member(2, "f.txt", "long folder");
    // Shortening works on each component by itself: the 260-byte folder becomes dddddddd while
    // f.txt below it keeps its name.
    long_folder.directory = std::string(260, 'd') + "\xFF";
    LevelMemberPlan plain = level_stored_member(2, "plain.txt", "plain");
    plain.directory = "dir\xFF";
    write_file(w.at("d.lzh"), archive_of({long_leaf, long_folder, plain}));
    RunResult x = w.run({"xq", "d.lzh"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(to_string(read_file(w.at("llllllll.txt"))), "long leaf");
    EXPECT_EQ(to_string(read_file(w.at("dddddddd/f.txt"))), "long folder");
    EXPECT_EQ(to_string(read_file(w.at("dir/plain.txt"))), "plain");
}

// A member that claims more data than the file holds hides whatever stood behind it; the
// walk says so when it finds itself past the end of the file, whatever the header's level.
TEST(ExtractLevels, DataRunningPastTheEndOfTheFileIsReported) {
    const std::string warned = "pemrix Warning: d.lzh - ends inside the data of its last member\n";
    // Five bytes of data are present, but each plan claims far more through the size its header
    // level carries. Level 2 uses a value just below 2^32, which would turn negative or wrap in
    // 32-bit arithmetic.
    MemberPlan level0 = stored_member("cut.txt", "short");
    level0.packed_size = 1000000;
    LevelMemberPlan level1 = level_stored_member(1, "cut.txt", "short");
    level1.skip_delta = 1000000;
    LevelMemberPlan level2 = level_stored_member(2, "cut.txt", "short");
    level2.data_size = 0xFFFFFFF0;
    struct Case { const char* what; Bytes bytes; };
    const Case cases[] = {
        {"level 0", archive_bytes({level0})}, {"level 1", archive_of({level1})}, {"level 2", archive_of({level2})}};
    for (const Case& c : cases) {
        Workspace w;
        write_file(w.at("d.lzh"), c.bytes);
        // The extraction comes last and once in a fresh workspace, so no overwrite question can
        // mix into the exact comparison of standard error.
        for (const char* letters : {"lq", "tq", "xq"}) {
            RunResult r = w.run({letters, "d.lzh"});
            EXPECT_EQ(r.exit_code, 2) << c.what << " " << letters;
            EXPECT_EQ(r.err, warned) << c.what << " " << letters;
        }
        EXPECT_EQ(to_string(read_file(w.at("cut.txt"))), "short") << c.what << ": the member itself is whole";
    }
    // An archive that ends where a header could begin is whole.
    Workspace w;
    write_file(w.at("d.lzh"), archive_bytes({stored_member("a.txt", "A")}, false));
    RunResult t = w.run({"tq", "d.lzh"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    EXPECT_EQ(t.err, "");
}

// A member of more than 2 GiB, its data a hole of a sparse archive (zeros, whose CRC is 0),
// and a member behind it: listed, tested and extracted to their sizes.
TEST(ExtractLevels, MembersOfMoreThanTwoGibibytesGoThroughEveryCommand) {
    // 2147487745 bytes, just above the largest signed 32-bit value 2147483647, so a size held in
    // an int anywhere on the way would turn negative.
    const uint64_t SIZE = (1ull << 31) + 4097;
    Workspace w;
    // x and the rewrite each write the member out for real, one after the other.
    struct statvfs fs;
    // The product is taken in 64 bits, since blocks times block size can exceed 32. The margin is
    // 512 MiB over one copy of the member; if statvfs itself fails, the test runs anyway.
    if (::statvfs(w.at(".").c_str(), &fs) == 0 && (uint64_t)fs.f_bavail * fs.f_frsize < SIZE + (512u << 20)) {
        GTEST_SKIP() << "needs about 2.7 GB of free disk space beside the test's scratch directory";
    }
    LevelMemberPlan big = level_stored_member(2, "big.bin", "");
    // The plan has no data, so its bytes are the header alone, while the size fields announce what
    // the hole will supply.
    big.data_size = big.original_size = (int64_t)SIZE;
    big.crc = 0;
    big.extensions = {sizes_extension(SIZE, SIZE)};
    Bytes header = level_member_bytes(big);
    Bytes later = level_member_bytes(level_stored_member(1, "later.txt", "behind the large member"));
    std::string path = w.at("big.lzh");
    write_file(path, header);
    // Growing the file with truncate adds the member's data as a hole that reads as zeros, without
    // writing two gigabytes.
    ASSERT_EQ(::truncate(path.c_str(), (off_t)(header.size() + SIZE)), 0);
    // Append mode puts the next member right behind the hole. The zero byte written after it
    // closes the archive as archive_of would, and fclose must come before the first run so that
    // buffered bytes are in the file.
    FILE* archive = std::fopen(path.c_str(), "ab");
    ASSERT_NE(archive, nullptr);
    std::fwrite(later.data(), 1, later.size(), archive);
    std::fputc(0, archive);
    std::fclose(archive);

    RunResult v = w.run({"vq", "big.lzh"});
    EXPECT_EQ(v.exit_code, 0) << v.err;
    EXPECT_NE(v.out.find("2147487745 2147487745 100.0% 0000 "), std::string::npos) << v.out;
    EXPECT_NE(v.out.find(" later.txt\n"), std::string::npos) << v.out;
    RunResult t = w.run({"tq", "big.lzh"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    RunResult x = w.run({"xq", "big.lzh"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    struct stat st;
    ASSERT_EQ(::stat(w.at("big.bin").c_str(), &st), 0);
    EXPECT_EQ((uint64_t)st.st_size, SIZE);
    ::unlink(w.at("big.bin").c_str());
    EXPECT_EQ(to_string(read_file(w.at("later.txt"))), "behind the large member");

    // The rewrite carries the large member over whole.
    RunResult d = w.run({"dq", "big.lzh", "later.txt"});
    EXPECT_EQ(d.exit_code, 0) << d.err;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // What remains is the large member's header, its data and the closing zero byte.
    EXPECT_EQ((uint64_t)st.st_size, header.size() + SIZE + 1);
    RunResult l = w.run({"lq", "big.lzh"});
    EXPECT_EQ(l.out, "2147487745 100.0% Jun 15  1990 big.bin\n") << "the member behind it is gone";
}

TEST(ExtractLevels, SelfExtractingArchiveWithLevelTwoHeadersIsFoundBehindItsCode) {
    Workspace w;
    Bytes sfx;
    // Filler for the program code. A method name in a header starts with '-', so that byte is
    // replaced by zero and the filler cannot look like a header: at i = 105, 3885 & 0x7F is 45,
    // the code of '-', and a zero is stored. The first real header thus stands at offset 900.
    for (size_t i = 0; i < 900; ++i) sfx.push_back((uint8_t)((i * 37) & 0x7F) == '-' ? 0 : (uint8_t)((i * 37) & 0x7F));
    LevelMemberPlan first = level_stored_member(2, "inside.txt", "behind the program code\n");
    Bytes body = archive_of({first, level_stored_member(2, "second.txt", "two")});
    sfx.insert(sfx.end(), body.begin(), body.end());
    write_file(w.at("setup.exe"), sfx);
    RunResult x = w.run({"xq", "setup.exe"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(to_string(read_file(w.at("inside.txt"))), "behind the program code\n");
    EXPECT_EQ(to_string(read_file(w.at("second.txt"))), "two");
}

}  // namespace
