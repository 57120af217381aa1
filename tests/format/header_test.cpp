// Member headers: decoding every accepted shape, refusing hostile ones, and the bytes
// that write_header produces.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "format/header.h"
#include "format/timestamp.h"
#include "format_fixtures.h"
#include "platform/host.h"

using namespace format_fixtures;
using testing_support::unix_extension;

namespace {

// Checks level 0 headers in both directions: raw bytes go through read_header, records go through
// write_header, and written bytes are read back. Reading cases build a RawHeader with raw() and
// with(), then compare the record, the messages and the stream position; writing cases compare
// against expected_header(), which assembles the layout independently. The fixture pins the zone
// to UTC, on which the expected times depend. Fatal outcomes run in a child process, so the test
// itself survives them. The last tests fill a record from a real file or directory, and pack
// records into a byte vector and restore them.
const int32_t JUNE_15_1990 = 645460230;  // 1990-06-15 14:30:30 UTC
// Packed as years since 1980, month, day and hour, with minutes and seconds 0: 1980 + 70 = 2050.
// The constants are unsigned because 70 shifted by 25 exceeds the signed 32-bit range.
const uint32_t STAMP_2050 = (70u << 25) | (3u << 21) | (1u << 16) | (12u << 11);
const int64_t TIME_2050 = 2529748800;  // 2050-03-01 12:00:00 UTC, the time of STAMP_2050
const char UNKNOWN[] = "pemrix Warning: Unknown header (Moxlo file ?)\n";
const char CHECKSUM[] = "pemrix Warning: Checksum error (Moxlo file?)\a\n";

// The CRC is stored low byte first: 0x1A2B becomes 2B 1A. The result serves as the tail after the
// name.
Bytes crc_then(uint16_t crc, Bytes rest = {}) {
    Bytes out = {(uint8_t)crc, (uint8_t)(crc >> 8)};
    return concat(out, rest);
}

// Type byte and a second byte, then the fields. These two bytes bring a header with a CRC from r =
// 22 to r = 24.
Bytes area(char type, Bytes fields = {}) {
    return concat({(uint8_t)type, 7}, fields);
}

// Cases leave out trailing members, which are then zero or false: an accepted case without ids
// expects 0 for both, and a refused case stops after its message because the rest is not compared.
struct ReadCase {
    const char* what;
    RawHeader raw;
    bool accepted;
    std::string messages;  // standard error
    const char* name;
    bool crc_present;
    uint16_t crc;
    // Zero when the header ends before the extension area.
    char system_type;
    int64_t mtime;
    uint16_t unix_mode;
    uint16_t uid;
    uint16_t gid;
    bool mtime_exact;   // the time came from the 'U' field
    bool mode_present;  // the mode came from the 'U' field
};

// The two sizes differ so that an exchange of them would show, and 3 matches the data bytes that
// the tests put after the header.
RawHeader raw(const char* name, Bytes tail) {
    RawHeader h;
    h.name = name;
    h.tail = tail;
    h.packed_size = 3;
    h.original_size = 9;
    return h;
}

// Works on its own copy. The plain function pointer accepts only lambdas without captures.
RawHeader with(RawHeader h, void (*change)(RawHeader&)) {
    change(h);
    return h;
}

// DOS stamps carry no zone, so JUNE_15_1990 is right for the default stamp only under the UTC
// setting of the base fixture.
class ReadHeader : public FormatTest {};

TEST_F(ReadHeader, DecodesEveryShapeAndRefusesTheOthers) {
    // The time is 2000-01-02 03:04:05 UTC, far from the stamp's 1990 and at an odd second that a
    // stamp cannot hold, so the source of mtime is unmistakable.
    const Bytes full_unix = unix_extension(946782245, 0x41ED, 1000, 100);
    // Time and mode take 4 + 2 bytes and the ids follow, so this prefix gives r = 24 + 6 = 30 and
    // the full fields give 34.
    const Bytes time_and_mode(full_unix.begin(), full_unix.begin() + 6);
    // A time past early 2038 leaves the 'U' field at its largest value; the stamp says 2050.
    const Bytes clamped_unix = unix_extension(INT32_MAX, 0x81A4);
    // In the labels, r is the size byte less the name length: 20 fixed bytes, 2 for the CRC, 2 for
    // type and minor byte, then the fields. "README.TXT" with a CRC has size byte 32, so r = 22.
    // At 21 and 23 one of the pairs is cut in half, and the header is refused. Without a deciding
    // type a name is lowered only if it has no lower-case letter; 'M' lowers regardless and 'U'
    // keeps the name.
    const ReadCase cases[] = {
        {"r=20 upper-case name", raw("README.TXT", {}), true, "", "readme.txt", false, 0, 0, JUNE_15_1990, 0x81B6},
        {"r=22 upper-case name", raw("README.TXT", crc_then(0x1A2B)), true, "", "readme.txt", true, 0x1A2B, 0,
         JUNE_15_1990, 0x81B6},
        {"r=22 mixed case kept", raw("ReadMe.TXT", crc_then(0x1A2B)), true, "", "ReadMe.TXT", true, 0x1A2B, 0,
         JUNE_15_1990, 0x81B6},
        {"r=24 'M' lowers all", raw("ReadMe.TXT", crc_then(5, area('M'))), true, "", "readme.txt", true, 5, 'M',
         JUNE_15_1990, 0x81B6},
        {"r=24 'm' swaps : and /", raw("a:b/C", crc_then(5, area('m'))), true, "", "a/b:C", true, 5, 'm',
         JUNE_15_1990, 0x81B6},
        {"r=34 'U' keeps name, takes time and ids", raw("ReadMe.TXT", crc_then(5, area('U', full_unix))), true, "",
         "ReadMe.TXT", true, 5, 'U', 946782245, 0x41ED, 1000, 100, true, true},
        {"r=34 'U' at its largest time: the later stamp wins",
         with(raw("ReadMe.TXT", crc_then(5, area('U', clamped_unix))), [](RawHeader& h) { h.dos_stamp = STAMP_2050; }),
         true, "", "ReadMe.TXT", true, 5, 'U', TIME_2050, 0x81A4, 0, 0, false, true},
        {"r=24 'U' without fields keeps defaults", raw("README", crc_then(5, area('U'))), true, "", "README", true, 5,
         'U', JUNE_15_1990, 0x81B6},
        {"r=30 'U' with time and mode only", raw("README", crc_then(5, area('U', time_and_mode))), true, "",
         "README", true, 5, 'U', 946782245, 0x41ED, 0, 0, true, true},
        {"r=28 'U' with the time only", raw("README", crc_then(5, area('U', Bytes(full_unix.begin(), full_unix.begin() + 4)))),
         true, "", "README", true, 5, 'U', 946782245, 0x81B6, 0, 0, true, false},
        {"r=24 unlisted type like none", raw("README.TXT", crc_then(5, area('2'))), true, "", "readme.txt", true, 5,
         '2', JUNE_15_1990, 0x81B6},
        {"r=27 extra bytes skipped", raw("A.TXT", crc_then(5, area('M', {1, 2, 3}))), true, "", "a.txt", true, 5,
         'M', JUNE_15_1990, 0x81B6},
        {"bytes from 0x80 never change", raw("\xC3\x84" "BC", crc_then(5)), true, "", "\xC3\x84" "bc", true, 5, 0,
         JUNE_15_1990, 0x81B6},
        {"stamp 0 is no time", with(raw("X", crc_then(5)), [](RawHeader& h) { h.dos_stamp = 0; }), true, "", "x",
         true, 5, 0, 0, 0x81B6},
        {"wrong checksum warns and decodes",
         with(raw("README.TXT", crc_then(9)), [](RawHeader& h) { h.checksum_delta = 1; }), true, CHECKSUM,
         "readme.txt", true, 9, 0, JUNE_15_1990, 0x81B6},
        {"r=21", raw("A", {1}), false, UNKNOWN},
        {"r=23", raw("A", {1, 2, 3}), false, UNKNOWN},
        {"r=23 with a wrong checksum warns twice",
         with(raw("A", {1, 2, 3}), [](RawHeader& h) { h.checksum_delta = 3; }), false, std::string(CHECKSUM) + UNKNOWN},
        {"name length past the header",
         with(raw("ABC", crc_then(5)), [](RawHeader& h) { h.name_length = 200; }), false, UNKNOWN},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes header = header_bytes(c.raw);
        EntryHeader h;
        // Three data bytes and an end marker follow the header, so reading too far would show in
        // the position.
        HeaderRead read = read_one_header(concat(header, {'d', 'a', 't', 0}), &h);
        EXPECT_EQ(read.messages, c.messages);
        ASSERT_EQ(read.accepted, c.accepted);
        if (read.accepted) {
            EXPECT_EQ(read.position, (long)header.size()) << "stream stands at the member data";
            // header_length counts the size byte and the checksum byte as well, which the stored
            // size byte does not.
            EXPECT_EQ(h.header_length, header.size());
            EXPECT_EQ(std::string(h.method_id, 5), "-lh0-");
            EXPECT_EQ(h.packed_size, 3);
            EXPECT_EQ(h.original_size, 9);
            EXPECT_EQ(h.attribute, 0x20);
            EXPECT_STREQ(h.name, c.name);
            EXPECT_EQ(h.crc_present, c.crc_present);
            // Without a stored CRC the field must be 0, not the garbage the record was filled
            // with.
            EXPECT_EQ(h.crc, c.crc);
            EXPECT_EQ(h.system_type, c.system_type);
            EXPECT_EQ(h.mtime, c.mtime);
            EXPECT_EQ(h.unix_mode, c.unix_mode);
            EXPECT_EQ(h.unix_uid, c.uid);
            EXPECT_EQ(h.unix_gid, c.gid);
            EXPECT_EQ(h.mtime_exact, c.mtime_exact);
            EXPECT_EQ(h.mode_present, c.mode_present);
        }
    }
}

TEST_F(ReadHeader, EndsQuietlyAtTheEndMarkerOrTheEndOfTheFile) {
    // A header below the fixed 20 bytes: its name length byte lies outside it.
    Bytes tiny = {5, 0, '-', 'l', 'h', '0', '-'};
    // A correct checksum, 350 modulo 256 = 94, keeps the checksum warning away, so that the
    // unknown-header text stands alone.
    tiny[1] = (uint8_t)('-' + 'l' + 'h' + '0' + '-');
    struct Case { const char* what; Bytes bytes; std::string messages; };
    const Case cases[] = {
        {"empty file", {}, ""},
        {"end marker", {0}, ""},
        {"end marker before more bytes", {0, 30, 1, 2}, ""},
        {"header of 5 bytes", tiny, UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* stream = stream_holding(c.bytes);
        HeaderWalk walk("");
        EntryHeader h;
        ::testing::internal::CaptureStderr();
        // The end marker, the end of the file and a refused header all return false; only the text
        // on standard error tells them apart.
        EXPECT_FALSE(read_header(stream, &h, &walk));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.messages);
        std::fclose(stream);
    }
}

// A cut level 0 header ends the process with code 1, unlike the cut level 1 and 2 headers, which
// give a warning and a false result.
TEST_F(ReadHeader, ShortHeaderEndsTheRunInPlainForm) {
    const Bytes whole = header_bytes(raw("NAME.TXT", crc_then(1)));
    // The whole header is 32 bytes. The cuts fall after the size byte, after the checksum, inside
    // the fixed fields and before the last byte; zero bytes would be a quiet end of the walk.
    for (size_t keep : {(size_t)1, (size_t)2, (size_t)12, whole.size() - 1}) {
        SCOPED_TRACE(keep);
        FILE* stream = stream_holding(Bytes(whole.begin(), whole.begin() + (long)keep));
        HeaderWalk walk("");
        EntryHeader h;
        // A failure left over from earlier does not turn the message into a system error.
        EXPECT_EXIT((errno = ENOENT, read_header(stream, &h, &walk)), ::testing::ExitedWithCode(1),
                    "^pemrix Error: Invalid header \\(Moxlo file \\?\\)\a\n$");
        std::fclose(stream);
    }
}

// A stream whose read failed before the walk (the first bytes of a pipe) ends the run at the
// first header with the cause of that read, whatever errno holds by then.
TEST_F(ReadHeader, AReadFailedBeforeTheWalkEndsItWithThatReadsCause) {
    // Runs in the child process. Exit codes 4 for a failed setup and 0 for a read_header that
    // returned both differ from the expected 1, so neither can pass for the wanted exit.
    auto read_a_failed_stream = [] {
        FILE* failed = std::fopen("/dev/null", "w");  // reading a stream open for writing fails
        if (failed == nullptr || std::fgetc(failed) != EOF || !std::ferror(failed)) std::_Exit(4);
        // The walk is handed the error number of the earlier read. errno is then set to a
        // different one, so the message shows which of the two was used.
        HeaderWalk walk("arc.lzh", EIO);
        EntryHeader h;
        errno = ENOENT;
        read_header(failed, &h, &walk);
        std::_Exit(0);
    };
    EXPECT_EXIT(read_a_failed_stream(), ::testing::ExitedWithCode(1), "^pemrix arc\\.lzh: Input/output error\n$");
}

TEST_F(ReadHeader, WalksMembersOneAfterTheOther) {
    RawHeader first = raw("ONE", crc_then(1));
    RawHeader second = raw("TWO", {});
    // Each header is followed by exactly the 3 bytes its packed size announces. The first has a
    // CRC and the second has none, so the shape may change from member to member.
    Bytes archive = concat(concat(header_bytes(first), {'a', 'b', 'c'}), concat(header_bytes(second), {'x', 'y', 'z'}));
    FILE* stream = stream_holding(archive);
    HeaderWalk walk("");
    // The same record serves both calls, so nothing of the first member may remain in the second.
    EntryHeader h;
    ASSERT_TRUE(read_header(stream, &h, &walk));
    EXPECT_STREQ(h.name, "one");
    std::fseek(stream, h.packed_size, SEEK_CUR);
    ASSERT_TRUE(read_header(stream, &h, &walk));
    EXPECT_STREQ(h.name, "two");
    std::fseek(stream, h.packed_size, SEEK_CUR);
    EXPECT_FALSE(read_header(stream, &h, &walk)) << "no end marker: the end of the file ends the walk";
    std::fclose(stream);
}

// A filled record for the writing tests. The name is copied without a length check and must fit
// the record's buffer.
EntryHeader header_named(const char* name) {
    EntryHeader h = {};
    // Five characters without a terminating zero, which is why the tests compare method_id by
    // length.
    std::memcpy(h.method_id, "-lh1-", 5);
    // Four different bytes in each size make a wrong byte order visible: this one is stored as 04
    // 03 02 01.
    h.packed_size = 0x01020304;
    h.original_size = 0x0A0B0C0D;
    h.dos_stamp = 0x14CF73CF;
    h.attribute = 0xFF20;  // the high byte is not written: readers take it for the level
    std::strcpy(h.name, name);
    h.crc = 0xBEEF;
    h.system_type = 'M';  // the written type is always 'U'
    // One second later than dos_stamp, so the time of the 'U' field cannot be mistaken for the
    // stamp's.
    h.mtime = JUNE_15_1990 + 1;
    h.unix_mode = 0x81A4;
    h.unix_uid = 1000;
    h.unix_gid = 100;
    return h;
}

// The bytes write_header must produce for stored, the name after the drive is dropped.
Bytes expected_header(const std::string& stored) {
    // Method, both sizes and the stamp, low byte first, then the attribute as 20 00.
    Bytes body = {'-', 'l', 'h', '1', '-', 4, 3, 2, 1, 0x0D, 0x0C, 0x0B, 0x0A, 0xCF, 0x73, 0xCF, 0x14, 0x20, 0x00};
    body.push_back((uint8_t)stored.size());
    body.insert(body.end(), stored.begin(), stored.end());
    body.push_back(0xEF);
    body.push_back(0xBE);
    body = concat(body, {'U', 0});
    body = concat(body, unix_extension(JUNE_15_1990 + 1, 0x81A4, 1000, 100));
    // The checksum byte is the sum of everything after it, modulo 256.
    unsigned sum = 0;
    for (uint8_t b : body) sum += b;
    // The size byte leaves out itself and the checksum: it is the name length + 34, while the
    // whole header is the name length + 36.
    return concat({(uint8_t)body.size(), (uint8_t)sum}, body);
}

class WriteHeader : public FormatTest {};

TEST_F(WriteHeader, LaysOutTheBytesWithBackslashesAndNoDrive) {
    struct Case { std::string name; std::string stored; };
    // 221 is the longest name that fits: 221 + 34 = 255, the largest size byte. The limit applies
    // after the drive is dropped, so "d:" in front of 221 letters still fits, and a drive alone
    // leaves an empty name.
    const Case cases[] = {
        {"c:/dir/file.txt", "\\dir\\file.txt"},
        {"a:", ""},
        {"sub/deeper/x.c", "sub\\deeper\\x.c"},
        {"dir\\kept", "dir\\kept"},
        {"x", "x"},
        {std::string(221, 'n'), std::string(221, 'n')},
        {"d:" + std::string(221, 'n'), std::string(221, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EntryHeader h = header_named(c.name.c_str());
        FILE* stream = stream_holding({});
        EXPECT_EQ(write_header(stream, &h), (int)c.stored.size() + 36);
        EXPECT_EQ(stream_contents(stream), expected_header(c.stored));
        EXPECT_EQ(std::string(h.name), c.name) << "the record keeps its name";
        std::fclose(stream);
    }
    EntryHeader h = header_named("c:/dir/file.txt");
    FILE* stream = stream_holding({});
    write_header(stream, &h);
    Bytes bytes = stream_contents(stream);
    // Plain numbers that do not rest on expected_header: the stored name has 13 characters, so 13
    // + 36 = 49 bytes, size byte 13 + 34 = 47, and the name length at offset 21.
    EXPECT_EQ(bytes.size(), 49u);
    EXPECT_EQ(bytes[0], 47);
    EXPECT_EQ(bytes[21], 13);
    std::fclose(stream);
}

TEST_F(WriteHeader, ReadsBackAsWrittenWithItsTimeToTheSecond) {
    // The 'U' field holds signed 32 bits; beyond them the stamp's time (to its even second)
    // comes back, and before 1980 the field's.
    struct Case { const char* what; int64_t mtime; int32_t field; int64_t read_back; bool exact; };
    // A field at INT32_MAX may be a clamped time, so a later stamp replaces it and the time is no
    // longer exact. For INT32_MAX itself the stamp falls one second earlier, on the even second,
    // and the field stays. A time clamped at the lower end comes back as INT32_MIN and still
    // counts as exact.
    const Case cases[] = {
        {"odd second", JUNE_15_1990 + 1, JUNE_15_1990 + 1, JUNE_15_1990 + 1, true},
        {"last second of the field", INT32_MAX, INT32_MAX, INT32_MAX, true},
        {"2050", TIME_2050 + 1, INT32_MAX, TIME_2050, false},
        {"2100", 4107542399, INT32_MAX, 4107542398, false},  // 2100-02-28 23:59:59
        {"1960", -315619200, -315619200, -315619200, true},
        {"before the field's first second", -3000000000LL, INT32_MIN, INT32_MIN, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryHeader written = header_named("sub/Mixed.c");
        written.mtime = c.mtime;
        // Has to follow mtime: with the 1990 stamp of header_named, the cases past 2038 would find
        // no later stamp to fall back on.
        written.dos_stamp = time_to_stamp(c.mtime);
        FILE* stream = stream_holding({});
        int length = write_header(stream, &written);
        Bytes bytes = stream_contents(stream);
        // Stops the test on a wrong length, since the slice taken from offset 35 below relies on
        // it.
        ASSERT_EQ(length, 11 + 36);
        EXPECT_EQ(bytes[0], 11 + 34) << "r = 34";
        // Offset 35 is 22 bytes before the name + 11 name bytes + 2 CRC bytes, where the extension
        // area starts.
        EXPECT_EQ(Bytes(bytes.begin() + 35, bytes.end()), concat({'U', 0}, unix_extension(c.field, 0x81A4, 1000, 100)));
        std::rewind(stream);
        HeaderWalk walk("");
        EntryHeader read;
        ASSERT_TRUE(read_header(stream, &read, &walk));
        EXPECT_EQ(std::string(read.method_id, 5), "-lh1-");
        EXPECT_EQ(read.packed_size, written.packed_size);
        EXPECT_EQ(read.original_size, written.original_size);
        EXPECT_EQ(read.dos_stamp, written.dos_stamp);
        // The record held 0xFF20; only the low byte was written, with 0 beside it.
        EXPECT_EQ(read.attribute, 0x20);
        EXPECT_STREQ(read.name, "sub\\Mixed.c") << "the case of a 'U' name is kept";
        EXPECT_TRUE(read.crc_present);
        EXPECT_EQ(read.crc, 0xBEEF);
        EXPECT_EQ(read.system_type, 'U');
        EXPECT_EQ(read.mtime, c.read_back);
        EXPECT_EQ(read.mtime_exact, c.exact);
        EXPECT_EQ(read.unix_mode, 0x81A4);
        EXPECT_EQ(read.unix_uid, 1000);
        EXPECT_EQ(read.unix_gid, 100);
        std::fclose(stream);
    }
}

// Follows the order used when sizes are not known in advance: a provisional header, the data, then
// the final header over the first one.
TEST_F(WriteHeader, RewriteInPlaceChangesNothingAround) {
    // Puts the header at offset 3, so a rewrite that assumed the start of the stream would destroy
    // these bytes.
    const Bytes before = {'P', 'R', 'E'};
    const Bytes data = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 0};
    FILE* stream = stream_holding(before);
    std::fseek(stream, 0, SEEK_END);
    EntryHeader h = header_named("dir/file.txt");
    // Provisional values; the real size, CRC and method are set after the data has been written.
    h.packed_size = 0;
    h.crc = 0;
    long position = std::ftell(stream);
    int length = write_header(stream, &h);
    std::fwrite(data.data(), 1, data.size(), stream);
    std::memcpy(h.method_id, "-lh0-", 5);
    h.packed_size = 10;
    h.original_size = 10;
    h.crc = 0x4321;
    std::fseek(stream, position, SEEK_SET);
    // The length depends on the name alone, so the second header covers the first exactly and the
    // data after it keeps its place.
    EXPECT_EQ(write_header(stream, &h), length);
    std::fseek(stream, 0, SEEK_END);

    // The final header written alone is the reference for the middle part of the patched stream.
    FILE* fresh = stream_holding({});
    write_header(fresh, &h);
    EXPECT_EQ(stream_contents(stream), concat(concat(before, stream_contents(fresh)), data));
    std::fclose(fresh);
    std::fclose(stream);
}

TEST_F(WriteHeader, RefusesWhatItCannotWrite) {
    // After the drive is dropped 222 letters remain, and 222 + 34 = 256 no longer fits the size
    // byte.
    EntryHeader too_long = header_named(("c:" + std::string(222, 'n')).c_str());
    FILE* stream = stream_holding({});
    EXPECT_EXIT(write_header(stream, &too_long), ::testing::ExitedWithCode(1), "File name too long");
    std::fclose(stream);

    // A stream open only for reading takes no bytes.
    testing_support::ScratchDir dir;
    // The file must exist before it can be opened for reading.
    testing_support::write_file(dir / "archive", Bytes{});
    FILE* read_only = std::fopen((dir / "archive").c_str(), "rb");
    EntryHeader h = header_named("x");
    EXPECT_EXIT(write_header(read_only, &h), ::testing::ExitedWithCode(1), "^pemrix cannot write to temporary file");
    std::fclose(read_only);
}

class BuildHeader : public FormatTest {};

TEST_F(BuildHeader, DescribesAFileOrADirectory) {
    testing_support::ScratchDir dir;
    testing_support::write_file(dir / "file.txt", std::string(1234, 'x'));
    std::string sub = dir / "sub";
    ASSERT_FALSE(make_directory(sub.c_str()).failed());
    // Set after the contents are written, because writing would renew the file time. The odd
    // second separates mtime from the stamp.
    ASSERT_FALSE(set_file_time((dir / "file.txt").c_str(), JUNE_15_1990 + 1).failed());

    std::string file = dir / "file.txt";
    FileStatus status;
    ASSERT_EQ(file_status(file.c_str(), &status), 1);
    EntryHeader h;
    std::memset(&h, 0, sizeof h);
    build_header(file.c_str(), &status, &h);
    EXPECT_EQ(std::string(h.method_id, 5), "-lh1-");
    EXPECT_EQ(h.packed_size, 0);
    EXPECT_EQ(h.original_size, 1234);
    EXPECT_EQ(h.dos_stamp, 0x14CF73CFu) << "the odd second is dropped";
    EXPECT_EQ(h.mtime, JUNE_15_1990 + 1);
    EXPECT_EQ(h.attribute, 0x20);
    EXPECT_EQ(h.unix_mode, status.mode);
    EXPECT_STREQ(h.name, file.c_str());

    // The record still describes the file, so the directory must replace its size 1234, its method
    // and its attribute 0x20.
    ASSERT_EQ(file_status(sub.c_str(), &status), 1);
    build_header(sub.c_str(), &status, &h);
    EXPECT_EQ(std::string(h.method_id, 5), "-lh0-");
    EXPECT_EQ(h.attribute, 0x10);
    EXPECT_EQ(h.original_size, 0);
    // The path was passed without a slash; build_header adds it to mark a directory.
    EXPECT_EQ(std::string(h.name), sub + "/");
}

// Headers kept while their members wait their turn: each comes back with every field and
// its whole name, one after the other from the same bytes, into a record that held another.
TEST(KeptHeader, ComesBackWithEveryFieldAndItsName) {
    // An empty name, a short one, the longest that leaves room for the terminating zero, and one
    // with multi-byte characters.
    const std::string names[] = {"", "a.txt", std::string(MEMBER_NAME_SIZE - 1, 'n'), "dir/\xC3\xA9t\xC3\xA9.txt"};
    std::vector<EntryHeader> headers;
    std::vector<uint8_t> kept;
    for (size_t i = 0; i < std::size(names); ++i) {
        EntryHeader h;
        std::memset(&h, 0, sizeof h);
        // Many values shift with i, so a field taken from a neighbouring record would not match.
        h.header_length = 40 + (uint32_t)i;
        h.level = (uint8_t)(i % 3);
        std::memcpy(h.method_id, "-lh5-", 5);
        // Both sizes need more than 32 bits, so storing them in a narrower field would lose their
        // upper part.
        h.packed_size = 0x123456789ll + (int64_t)i;
        h.original_size = 0x987654321ll - (int64_t)i;
        h.dos_stamp = 0x14CF73CF + (uint32_t)i;
        h.attribute = 0x21;
        std::memcpy(h.name, names[i].c_str(), names[i].size() + 1);
        h.name_case = NAME_CASE_UNKNOWN;
        h.crc = (uint16_t)(0xBEEF + i);
        h.crc_present = true;
        h.system_type = 'U';
        h.ext_minor = 3;
        h.mtime = -12345 - (int64_t)i;
        h.mtime_exact = true;
        h.unix_mode = 0x81A4;
        h.mode_present = true;
        h.unix_uid = 1000;
        h.unix_gid = 100 + (uint16_t)i;
        h.windows_mtime = 0x01D0000000000000ull + i;
        h.wide_sizes = true;
        h.refusal = i == 2 ? NAME_TOO_LONG_TEXT : nullptr;
        headers.push_back(h);
        keep_header(h, &kept);
    }
    // Four records take less room than two full ones although one of them carries a name of the
    // greatest length.
    EXPECT_LT(kept.size(), 2 * sizeof(EntryHeader)) << "the unused name buffers are not kept";
    size_t at = 0;
    for (size_t i = 0; i < headers.size(); ++i) {
        SCOPED_TRACE(i);
        const EntryHeader& h = headers[i];
        EntryHeader back;
        // Garbage in place of zeros reveals a field that is not restored or a name without its
        // terminating zero.
        std::memset(&back, 0xAB, sizeof back);
        // restore_header returns the number of bytes it used, which is the only way to find the
        // next record in the vector.
        at += restore_header(kept.data() + at, &back);
        EXPECT_EQ(back.header_length, h.header_length);
        EXPECT_EQ(back.level, h.level);
        EXPECT_EQ(std::memcmp(back.method_id, h.method_id, 5), 0);
        EXPECT_EQ(back.packed_size, h.packed_size);
        EXPECT_EQ(back.original_size, h.original_size);
        EXPECT_EQ(back.dos_stamp, h.dos_stamp);
        EXPECT_EQ(back.attribute, h.attribute);
        EXPECT_EQ(std::string(back.name), names[i]);
        EXPECT_EQ(back.name_case, h.name_case);
        EXPECT_EQ(back.crc, h.crc);
        EXPECT_EQ(back.crc_present, h.crc_present);
        EXPECT_EQ(back.system_type, h.system_type);
        EXPECT_EQ(back.ext_minor, h.ext_minor);
        EXPECT_EQ(back.mtime, h.mtime);
        EXPECT_EQ(back.mtime_exact, h.mtime_exact);
        EXPECT_EQ(back.unix_mode, h.unix_mode);
        EXPECT_EQ(back.mode_present, h.mode_present);
        EXPECT_EQ(back.unix_uid, h.unix_uid);
        EXPECT_EQ(back.unix_gid, h.unix_gid);
        EXPECT_EQ(back.windows_mtime, h.windows_mtime);
        EXPECT_EQ(back.wide_sizes, h.wide_sizes);
        // The pointer itself must survive, null included, not merely an equal text.
        EXPECT_EQ(back.refusal, h.refusal);
    }
    // Reading has used exactly the bytes that keep_header appended, with none left over.
    EXPECT_EQ(at, kept.size());
}

}  // namespace
