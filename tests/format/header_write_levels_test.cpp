// Headers of levels 1 and 2 as write_header lays them out: every field at its offset, the
// extension chain, the level-1 checksum and skip size, the level-2 header CRC and padding
// byte, the 64-bit sizes, names in the encoding of stored names; and read back by the
// program's reader and by the tests' own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "archive_builder.h"
#include "format/header.h"
#include "format/member_name.h"
#include "format_fixtures.h"
#include "level_reader.h"

using namespace format_fixtures;
using testing_support::crc16;
using testing_support::find_extension;
using testing_support::LevelArchive;
using testing_support::LevelMember;
using testing_support::read_level_archive;

namespace {

const int64_t JUNE_15_1990 = 645460230;  // 1990-06-15 14:30:30 UTC

EntryHeader level_header(int level, const std::string& name) {
    EntryHeader h = {};
    std::memcpy(h.method_id, "-lh5-", 5);
    h.level = (uint8_t)level;
    h.packed_size = 10;
    h.original_size = 0x0A0B0C0D;
    h.dos_stamp = 0x14CF73CF;
    h.attribute = 0x20;
    std::strcpy(h.name, name.c_str());
    h.crc = 0xBEEF;
    h.mtime = JUNE_15_1990 + 1;
    h.unix_mode = 0x81A4;
    h.unix_uid = 1000;
    h.unix_gid = 100;
    return h;
}

Bytes written(const EntryHeader& h) {
    FILE* stream = stream_holding({});
    int length = write_header(stream, &h);
    Bytes bytes = stream_contents(stream);
    std::fclose(stream);
    EXPECT_EQ((size_t)length, bytes.size());
    return bytes;
}

Bytes le(uint64_t value, int bytes) {
    Bytes out;
    put_le(out, (uint32_t)value, bytes > 4 ? 4 : bytes);
    if (bytes > 4) put_le(out, (uint32_t)(value >> 32), bytes - 4);
    return out;
}

Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// One extension as it lies in the chain: type, data, the size of the next one.
Bytes extension(uint8_t type, const Bytes& data, size_t next_size) {
    return concat(concat({type}, data), le(next_size, 2));
}

// The whole header, the member data following it, and the end marker, as one archive.
LevelArchive as_archive(const Bytes& header, uint64_t packed_size) {
    Bytes archive = header;
    archive.resize(archive.size() + (size_t)packed_size, 'd');
    archive.push_back(0);
    return read_level_archive(archive);
}

class WriteLevels : public FormatTest {};

TEST_F(WriteLevels, Level1HeaderLaysOutEveryField) {
    EntryHeader h = level_header(1, "sub\\Mixed.c");
    h.packed_size = 300;
    Bytes base = text("-lh5-");
    // Skip size: the data and the extensions 0x50 (5), 0x51 (7) and 0x54 (7) bytes.
    base = concat(base, le(300 + 19, 4));
    base = concat(base, le(0x0A0B0C0D, 4));
    base = concat(base, le(0x14CF73CF, 4));
    base = concat(base, {0x20, 1, 11});
    base = concat(base, text("sub\\Mixed.c"));
    base = concat(base, {0xEF, 0xBE, 'U', 5, 0});
    unsigned sum = 0;
    for (uint8_t b : base) sum += b;
    Bytes expected = concat({(uint8_t)base.size(), (uint8_t)sum}, base);
    expected = concat(expected, extension(0x50, le(0x81A4, 2), 7));
    expected = concat(expected, extension(0x51, concat(le(100, 2), le(1000, 2)), 7));
    expected = concat(expected, extension(0x54, le(JUNE_15_1990 + 1, 4), 0));
    EXPECT_EQ(written(h), expected);
    EXPECT_EQ(expected[0], 11 + 25) << "H = n + 25";

    FILE* stream = stream_holding(concat(expected, Bytes(300, 'd')));
    HeaderWalk walk("");
    EntryHeader read;
    ASSERT_TRUE(read_header(stream, &read, &walk));
    EXPECT_EQ(read.level, 1);
    EXPECT_STREQ(read.name, "sub/Mixed.c");
    EXPECT_EQ(read.packed_size, 300);
    EXPECT_EQ(read.original_size, 0x0A0B0C0D);
    EXPECT_EQ(read.mtime, JUNE_15_1990 + 1);
    EXPECT_TRUE(read.mtime_exact);
    EXPECT_EQ(read.unix_mode, 0x81A4);
    EXPECT_EQ(read.unix_uid, 1000);
    EXPECT_EQ(read.unix_gid, 100);
    EXPECT_EQ(read.crc, 0xBEEF);
    EXPECT_EQ(read.header_length, expected.size());
    std::fclose(stream);
}

TEST_F(WriteLevels, Level2HeaderLaysOutEveryFieldWithItsCrc) {
    EntryHeader h = level_header(2, "sub\\deeper\\Mixed.c");
    Bytes expected = le(0, 2);  // the total, set below
    expected = concat(expected, text("-lh5-"));
    expected = concat(expected, le(10, 4));
    expected = concat(expected, le(0x0A0B0C0D, 4));
    expected = concat(expected, le(JUNE_15_1990 + 1, 4));
    expected = concat(expected, {0x20, 2, 0xEF, 0xBE, 'U', 5, 0});
    expected = concat(expected, extension(0x00, {0, 0}, 3 + 7));
    expected = concat(expected, extension(0x01, text("Mixed.c"), 3 + 11));
    expected = concat(expected, extension(0x02, text("sub\xFF" "deeper\xFF"), 5));
    expected = concat(expected, extension(0x50, le(0x81A4, 2), 7));
    expected = concat(expected, extension(0x51, concat(le(100, 2), le(1000, 2)), 0));
    expected[0] = (uint8_t)expected.size();
    uint16_t crc = crc16(expected);
    expected[27] = (uint8_t)crc;
    expected[28] = (uint8_t)(crc >> 8);
    EXPECT_EQ(written(h), expected);

    FILE* stream = stream_holding(concat(expected, Bytes(10, 'd')));
    HeaderWalk walk("");
    EntryHeader read;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(read_header(stream, &read, &walk));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the header CRC matches";
    EXPECT_EQ(read.level, 2);
    EXPECT_STREQ(read.name, "sub/deeper/Mixed.c");
    EXPECT_EQ(read.mtime, JUNE_15_1990 + 1);
    EXPECT_EQ(read.unix_mode, 0x81A4);
    EXPECT_EQ(read.header_length, expected.size());
    std::fclose(stream);
}

// Over many shapes, what the tests' reader finds agrees with what was written and breaks
// no rule of a careful writer; the program's reader gets the same fields back.
TEST_F(WriteLevels, HeadersOfEveryShapeReadBackWhole) {
    struct Case {
        const char* what;
        int level;
        std::string name;
        std::string method = "-lh5-";
        int64_t packed = 1000;
        int64_t original = 5000;
        bool wide = false;
        std::string path;  // as read back
        bool name_in_base; // level 1: the path in the base header
    };
    const std::string long_dir(200, 'd');
    const std::string long_leaf(40, 'f');
    const std::string longest(4000, 'x');
    const Case cases[] = {
        {"plain name", 1, "a.txt", "-lh5-", 1000, 5000, false, "a.txt", true},
        {"path that fits the base header", 1, "d\\e\\f.c", "-lh7-", 1, 2, false, "d/e/f.c", true},
        {"the longest base path", 1, std::string(230, 'b'), "-lh6-", 1, 2, false, std::string(230, 'b'), true},
        {"a path one byte longer", 1, std::string(231, 'b'), "-lh6-", 1, 2, false, std::string(231, 'b'), false},
        {"long path in extensions", 1, long_dir + "\\" + long_leaf, "-lh1-", 9, 9, false, long_dir + "/" + long_leaf,
         false},
        {"a path of 4000 bytes", 2, "p\\" + longest, "-lh0-", 9, 9, false, "p/" + longest, false},
        {"directory member", 1, "top\\empty\\", "-lhd-", 0, 0, false, "top/empty/", true},
        {"directory member", 2, "top\\empty\\", "-lhd-", 0, 0, false, "top/empty/", false},
        {"name at level 2", 2, "a.txt", "-lh7-", 1000, 5000, false, "a.txt", false},
        {"4 GiB and more", 1, "big", "-lh7-", 0x123456789LL, 0x223456789LL, true, "big", true},
        {"4 GiB and more", 2, "dir\\big", "-lh7-", 0x123456789LL, 0x223456789LL, true, "dir/big", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(c.level));
        EntryHeader h = level_header(c.level, c.name);
        std::memcpy(h.method_id, c.method.data(), 5);
        h.packed_size = c.packed;
        h.original_size = c.original;
        h.wide_sizes = c.wide;
        Bytes header = written(h);
        LevelArchive archive = as_archive(header, c.wide ? 0 : (uint64_t)c.packed);
        if (c.wide) {
            // The data of a large member is not there; the header is read alone.
            archive = read_level_archive(concat(header, {0}));
            EXPECT_EQ(archive.fault.find("member data cut short"), 0u) << archive.fault;
            continue;
        }
        ASSERT_EQ(archive.fault, "");
        ASSERT_EQ(archive.members.size(), 1u);
        const LevelMember& m = archive.members[0];
        EXPECT_EQ(m.level, c.level);
        EXPECT_EQ(m.method, c.method);
        EXPECT_EQ(m.path, c.path);
        EXPECT_EQ(m.packed_size, (uint64_t)c.packed);
        EXPECT_EQ(m.original_size, (uint64_t)c.original);
        EXPECT_EQ(m.crc, 0xBEEF);
        EXPECT_EQ(m.system_id, 'U');
        EXPECT_EQ(m.unix_mode, 0x81A4);
        EXPECT_EQ(m.unix_uid, 1000);
        EXPECT_EQ(m.unix_gid, 100);
        EXPECT_EQ(m.unix_time, JUNE_15_1990 + 1);
        if (c.level == 1) {
            EXPECT_EQ(!m.base_name.empty(), c.name_in_base);
            EXPECT_EQ(find_extension(m, 0x01) != nullptr, !c.name_in_base);
            EXPECT_EQ(m.stamp_or_time, 0x14CF73CFu);
        } else {
            EXPECT_NE(find_extension(m, 0x01), nullptr);
            EXPECT_EQ(m.extensions.front().type, 0x00) << "the header CRC comes first";
        }
        EXPECT_EQ(find_extension(m, 0x42), nullptr);

        FILE* stream = stream_holding(concat(header, Bytes((size_t)c.packed, 'd')));
        HeaderWalk walk("");
        auto read = std::make_unique<EntryHeader>();
        ASSERT_TRUE(read_header(stream, read.get(), &walk));
        EXPECT_EQ(std::string(read->name), c.path);
        EXPECT_EQ(std::string(read->method_id, 5), c.method);
        EXPECT_EQ(read->packed_size, c.packed);
        EXPECT_EQ(read->original_size, c.original);
        EXPECT_EQ(read->header_length, header.size());
        EXPECT_EQ(read->refusal, nullptr);
        std::fclose(stream);
    }
}

TEST_F(WriteLevels, LargeMembersCarryTheirSizesInExtension0x42) {
    for (int level : {1, 2}) {
        SCOPED_TRACE(level);
        EntryHeader h = level_header(level, "big");
        h.packed_size = 0x123456789LL;
        h.original_size = 0x223456789LL;
        h.wide_sizes = true;
        Bytes header = written(h);
        // Read with a data size the test's own reader cannot check: take the chain only.
        FILE* stream = stream_holding(header);
        HeaderWalk walk("");
        auto read = std::make_unique<EntryHeader>();
        ASSERT_TRUE(read_header(stream, read.get(), &walk));
        EXPECT_EQ(read->packed_size, 0x123456789LL);
        EXPECT_EQ(read->original_size, 0x223456789LL);
        std::fclose(stream);
        Bytes expected_sizes = concat(le(0x123456789LL, 8), le(0x223456789LL, 8));
        Bytes with_type = concat({0x42}, expected_sizes);
        EXPECT_NE(std::search(header.begin(), header.end(), with_type.begin(), with_type.end()), header.end());
    }
}

// The level-2 total never ends in a 0 byte: where it would, one padding byte follows the
// chain (and the header CRC covers it).
TEST_F(WriteLevels, Level2TotalNeverEndsInAZeroByte) {
    // Without a directory the total is 46 bytes and the name's.
    struct Case { size_t name_length; size_t total; bool padded; };
    const Case cases[] = {{209, 255, false}, {210, 257, true}, {211, 257, false}, {466, 513, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name_length);
        Bytes header = written(level_header(2, std::string(c.name_length, 'n')));
        ASSERT_EQ(header.size(), c.total);
        EXPECT_EQ(header[0] | (header[1] << 8), (int)c.total);
        EXPECT_NE(header[0], 0);
        if (c.padded) {
            EXPECT_EQ(header.back(), 0) << "the padding byte";
        }
        EXPECT_EQ(as_archive(header, 10).fault, "");
    }
}

// The header is written before the data and again after it: the same length, whatever
// the sizes and CRC came to.
TEST_F(WriteLevels, ExtendedHeadersKeepTheirLengthWhenWrittenAgain) {
    for (int level : {1, 2}) {
        for (bool wide : {false, true}) {
            SCOPED_TRACE(std::to_string(level) + (wide ? " wide" : ""));
            EntryHeader h = level_header(level, "dir\\file");
            h.wide_sizes = wide;
            h.packed_size = 0;
            h.crc = 0;
            size_t first = written(h).size();
            h.packed_size = wide ? 0x100000000LL : 77;
            h.original_size = wide ? 0x1FFFFFFFFLL : 1234;
            h.crc = 0x1234;
            std::memcpy(h.method_id, "-lh0-", 5);
            EXPECT_EQ(written(h).size(), first);
        }
    }
}

struct NameEncoding : FormatTest {
    void TearDown() override { unsetenv(NAME_ENCODING_VARIABLE); }
};

// With PEMRIX_NAME_ENCODING set, names are stored in it and read back as they were; a name
// the encoding cannot hold is found out before anything is written.
TEST_F(NameEncoding, NamesAreStoredInTheNamedEncoding) {
    setenv(NAME_ENCODING_VARIABLE, "CP932", 1);
    const std::string name = "\xE6\x97\xA5\xE6\x9C\xAC\\\xE8\xA1\xA8.txt";  // 日本\表.txt
    const Bytes directory = {0x93, 0xFA, 0x96, 0x7B};                      // 日本
    const Bytes leaf = {0x95, 0x5C, '.', 't', 'x', 't'};                   // 表.txt: 0x5C is its second byte
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        Bytes header = written(level_header(level, name));
        for (const Bytes* part : {&directory, &leaf}) {
            EXPECT_NE(std::search(header.begin(), header.end(), part->begin(), part->end()), header.end());
        }
        if (level == 1) {
            LevelArchive archive = as_archive(header, 10);
            ASSERT_FALSE(archive.members.empty()) << archive.fault;
            EXPECT_EQ(archive.members[0].base_name, "") << "a 0x5C byte inside a character: not in the base name";
        }
        if (level == 0) continue;  // level 0 reads "\\" inside a character as a separator
        FILE* stream = stream_holding(concat(header, Bytes(10, 'd')));
        HeaderWalk walk("");
        auto read = std::make_unique<EntryHeader>();
        ASSERT_TRUE(read_header(stream, read.get(), &walk));
        EXPECT_EQ(std::string(read->name), "\xE6\x97\xA5\xE6\x9C\xAC/\xE8\xA1\xA8.txt");
        std::fclose(stream);
    }
    std::vector<std::string> components;
    EXPECT_FALSE(encode_stored_path("smile\xF0\x9F\x98\x80.txt", &components)) << "no emoji in CP932";
    EXPECT_FALSE(encode_stored_path("bad\xFF.txt", &components)) << "not UTF-8";
    EXPECT_FALSE(stored_path_fits("smile\xF0\x9F\x98\x80.txt", 2));
    ASSERT_TRUE(encode_stored_path("plain\\ascii", &components));
    EXPECT_EQ(components, (std::vector<std::string>{"plain", "ascii"}));

    setenv(NAME_ENCODING_VARIABLE, "raw", 1);
    ASSERT_TRUE(encode_stored_path("bad\xFF.txt", &components)) << "raw: the bytes as they are";
    EXPECT_EQ(components, std::vector<std::string>{"bad\xFF.txt"});
}

}  // namespace
