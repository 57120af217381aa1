// Headers of levels 1 and 2: their extension headers, the paths they assemble, the
// header CRC, and the damaged forms that end the walk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "archive_builder.h"
#include "format/header.h"
#include "format/member_name.h"
#include "format_fixtures.h"
#include "level_headers.h"

using namespace format_fixtures;
using namespace testing_support;

namespace {

// Feeds hand-built members to read_header and compares the decoded record, the text on standard
// error and the stream position. A case starts from member(), a small stored member that a lambda
// changes; bytes_of() turns that plan into bytes and can damage them afterwards. Expected holds
// what the unchanged member decodes to, so a case names only its differences. The name encoding
// comes from an environment variable, state shared by the whole process, so it is set or cleared
// before each case. The remaining tests walk levels 0 to 2 in one stream and check name conversion
// and UTF-8 recognition.
const int32_t JUNE_15_1990 = 645460230;  // 1990-06-15 14:30:30 UTC
// These texts are compared whole with the captured standard error, so spacing, the bell and the
// line end all count.
const char CHECKSUM[] = "pemrix Warning: Checksum error (Moxlo file?)\a\n";
const char DAMAGED[] = "pemrix Warning: Damaged header (Moxlo file ?)\n";
const char UNKNOWN[] = "pemrix Warning: Unknown header (Moxlo file ?)\n";

// Level 1 starts in its plainest form, with the name in the base header and no header CRC; a
// change that fills m.name brings extension 0x01 back. The change runs last so that it can
// override these settings.
LevelMemberPlan member(int level, std::function<void(LevelMemberPlan&)> change = nullptr) {
    LevelMemberPlan m = level_stored_member(level, "file.txt", "data");
    if (level == 1) {
        m.name.clear();
        m.base_name = "file.txt";
        m.header_crc = false;
    }
    if (change) change(m);
    return m;
}

// The start values describe member() unchanged: the four bytes "data", and mode 0x81B6, a regular
// file with permissions 0666, which is what a header without a mode decodes to.
struct Expected {
    std::string name = "file.txt";
    int64_t mtime = JUNE_15_1990;
    uint16_t unix_mode = 0x81B6;
    bool mode_present = false;
    uint16_t attribute = 0x20;
    int64_t packed_size = 4;
    int64_t original_size = 4;
    // Null for a member that is not refused. A refusal does not make read_header return false: the
    // header is accepted, its data can be skipped, and the reason travels in the record.
    const char* refusal = nullptr;
    uint16_t uid = 0;
    uint16_t gid = 0;
};

Expected expect(std::function<void(Expected&)> change) {
    Expected e;
    change(e);
    return e;
}

// A case that is not accepted leaves fields at its defaults, since the record is not examined
// then; messages is compared either way.
struct LevelCase {
    const char* what;
    Bytes bytes;        // the header and its data, as it lies in the archive
    std::string messages;
    bool accepted;
    Expected fields;
    const char* encoding = nullptr;  // PEMRIX_NAME_ENCODING
};

// The damage is done to finished bytes, after sizes and checksums were computed. In level 1, b[1]
// is the sum of the base header, so an edit there must be carried into it, or a checksum warning
// would join the expected text: turning the level in b[20] from 1 to 3 adds 2, a name length going
// from 8 to 200 adds 192.
Bytes bytes_of(const LevelMemberPlan& m, std::function<void(Bytes&)> damage = nullptr) {
    Bytes b = level_member_bytes(m);
    if (damage) damage(b);
    return b;
}

class LevelHeaders : public FormatTest {
    // Runs even when an assertion ends the test early, so the encoding of one case cannot reach
    // the next test in the same process.
    void TearDown() override { unsetenv("PEMRIX_NAME_ENCODING"); }
};

// Some sizes below are exact. Level 2 has 26 fixed bytes, so a total of 25 is one too few, and the
// first extension size lies in b[24] and b[25]. The 222-byte name gives 26 + 5 for the CRC
// extension + 225 for the name extension = 256; the low byte of that size is 0, which would read
// as the end marker, so one padding byte makes it 257.
TEST_F(LevelHeaders, DecodeEveryExtensionAndRefuseDamage) {
    const int64_t Y2001 = 978307200;  // 2001-01-01 00:00:00 UTC
    const LevelCase cases[] = {
        {"level 1, name in the base header, kept as stored, separators turned",
         bytes_of(member(1, [](auto& m) { m.base_name = "Dir\\ReadMe.TXT"; })), "", true,
         expect([](auto& e) { e.name = "Dir/ReadMe.TXT"; })},
        {"level 1, extension 0x01 replaces the base name, 0x02 puts it in a directory",
         bytes_of(member(1, [](auto& m) {
             // The base header still holds "file.txt" from member(), so two names compete and the
             // result shows which one wins.
             m.name = "Main.C";
             // Byte 0xFF separates the parts of a directory extension; the decoded path has a
             // slash in its place.
             m.directory = "src\xFFLib\xFF";
             m.header_crc = true;
         })),
         "", true, expect([](auto& e) { e.name = "src/Lib/Main.C"; })},
        {"level 2, directory without its trailing separator",
         bytes_of(member(2, [](auto& m) { m.directory = "a\xFF" "b"; })), "", true,
         expect([](auto& e) { e.name = "a/b/file.txt"; })},
        {"level 2, total size that needs the padding byte",
         bytes_of(member(2, [](auto& m) { m.name = std::string(222, 'p'); })), "", true,
         expect([](auto& e) { e.name = std::string(222, 'p'); })},
        {"level 2, wrong header CRC warns and decodes",
         bytes_of(member(2, [](auto& m) { m.header_crc_delta = 1; })), CHECKSUM, true, Expected{}},
        {"level 1, wrong header CRC warns and decodes",
         bytes_of(member(1, [](auto& m) {
             // member() leaves level 1 without a header CRC, so it has to be switched on before
             // the delta can make it wrong.
             m.header_crc = true;
             m.header_crc_delta = 7;
         })),
         CHECKSUM, true, Expected{}},
        {"level 1, wrong base checksum warns and decodes",
         bytes_of(member(1, [](auto& m) { m.checksum_delta = 1; })), CHECKSUM, true, Expected{}},
        {"directory member from its directory extension alone",
         bytes_of(member(2, [](auto& m) {
             m.method = "-lhd-";
             m.name.clear();
             // With no file name at all, the path is the directory extension, whose closing 0xFF
             // becomes the closing slash.
             m.directory = "docs\xFF";
             m.data.clear();
         })),
         "", true, expect([](auto& e) {
             e.name = "docs/";
             e.packed_size = e.original_size = 0;
         })},
        {"directory member named in 0x01 gets its separator",
         bytes_of(member(1, [](auto& m) {
             m.method = "-lhd-";
             // The name is stored without a separator; the reader adds the slash because the
             // method is "-lhd-".
             m.base_name = "docs";
             m.data.clear();
         })),
         "", true, expect([](auto& e) {
             e.name = "docs/";
             e.packed_size = e.original_size = 0;
         })},
        {"mode, owner and attribute extensions",
         bytes_of(member(2, [](auto& m) {
             // owner_extension takes the group before the user: 100 arrives in gid and 1000 in
             // uid.
             m.extensions = {mode_extension(0x81ED), owner_extension(100, 1000), attribute_extension(0x21)};
         })),
         "", true, expect([](auto& e) {
             e.unix_mode = 0x81ED;
             e.mode_present = true;
             e.attribute = 0x21;
             e.uid = 1000;
             e.gid = 100;
         })},
        {"Windows last-write time replaces the stamp",
         bytes_of(member(1, [&](auto& m) { m.extensions = {windows_times_extension(Y2001, 5000000)}; })), "", true,
         expect([&](auto& e) { e.mtime = Y2001; })},
        {"Unix time extension replaces the stamp and the Windows time",
         bytes_of(member(1, [&](auto& m) {
             // The Windows time is listed last on purpose of the check: if the last extension
             // simply won, the result would be Y2001 and not Y2001 + 60.
             m.extensions = {unix_time_extension((uint32_t)Y2001 + 60), windows_times_extension(Y2001)};
         })),
         "", true, expect([&](auto& e) { e.mtime = Y2001 + 60; })},
        {"level 2 keeps its own Unix time beside a Windows time",
         bytes_of(member(2, [&](auto& m) {
             // The two times lie an hour apart, so the result shows that the level 2 field wins
             // over the Windows extension.
             m.unix_time = (uint32_t)Y2001;
             m.extensions = {windows_times_extension(Y2001 + 3600)};
         })),
         "", true, expect([&](auto& e) { e.mtime = Y2001; })},
        {"level 2 time beyond 2038 (unsigned seconds)",
         bytes_of(member(2, [](auto& m) { m.unix_time = 0x90000000u; })), "", true,
         expect([](auto& e) { e.mtime = 0x90000000u; })},
        {"comments and unknown extensions are skipped",
         bytes_of(member(2, [](auto& m) { m.extensions = {{0x3F, {'h', 'i'}}, {0x7E, {1, 2, 3, 4}}, {0x52, {}}}; })),
         "", true, Expected{}},
        {"64-bit sizes replace the 32-bit ones",
         bytes_of(member(2, [](auto& m) { m.extensions = {sizes_extension(4, 0x100000000ull)}; })), "", true,
         expect([](auto& e) { e.original_size = 0x100000000ll; })},
        {"a 32-bit size above the signed range is unsigned",
         bytes_of(member(1, [](auto& m) { m.original_size = 0x80000000u; })), "", true,
         expect([](auto& e) { e.original_size = 0x80000000ll; })},
        {"a path past the Linux limit refuses the member",
         bytes_of(member(2, [](auto& m) { m.name = std::string(5000, 'n'); })), "", true,
         expect([](auto& e) {
             // The name is cut to what the buffer holds beside its terminating zero.
             e.name = std::string(MEMBER_NAME_SIZE - 1, 'n');
             e.refusal = NAME_TOO_LONG_TEXT;
         })},
        {"Shift_JIS name becomes UTF-8; its second byte 0x5C is no separator",
         bytes_of(member(2, [](auto& m) { m.name = "\x95\x5C\\\x83\x41.txt"; })), "", true,
         expect([](auto& e) { e.name = "\xE8\xA1\xA8/\xE3\x82\xA2.txt"; })},
        {"UTF-8 name kept", bytes_of(member(2, [](auto& m) { m.name = "\xE8\xA1\xA8.txt"; })), "", true,
         expect([](auto& e) { e.name = "\xE8\xA1\xA8.txt"; })},
        {"neither UTF-8 nor Shift_JIS: bytes kept", bytes_of(member(2, [](auto& m) { m.name = "a\x81"; })), "", true,
         expect([](auto& e) { e.name = "a\x81"; })},
        {"the variable names another encoding",
         bytes_of(member(2, [](auto& m) { m.name = "\xC4" "pfel"; })), "", true,
         expect([](auto& e) { e.name = "\xC3\x84" "pfel"; }), "ISO-8859-1"},
        {"the variable asks for the raw bytes", bytes_of(member(2, [](auto& m) { m.name = "\x95\x5C"; })), "", true,
         expect([](auto& e) { e.name = "\x95/"; }), "raw"},

        {"level 2, extension smaller than its own fields",
         bytes_of(member(2), [](Bytes& b) { b[24] = 2, b[25] = 0; }), DAMAGED, false, Expected{}},
        {"level 2, extension running past the header",
         bytes_of(member(2), [](Bytes& b) { b[24] = 0xF0, b[25] = 0; }), DAMAGED, false, Expected{}},
        {"level 2, total size below its fixed fields", bytes_of(member(2), [](Bytes& b) { b[0] = 25, b[1] = 0; }),
         DAMAGED, false, Expected{}},
        {"level 2, header cut by the end of the file", bytes_of(member(2), [](Bytes& b) { b.resize(30); }), DAMAGED,
         false, Expected{}},
        {"level 1, base header cut by the end of the file", bytes_of(member(1), [](Bytes& b) { b.resize(30); }),
         DAMAGED, false, Expected{}},
        {"level 1, extension cut by the end of the file",
         bytes_of(member(1, [](auto& m) { m.name = "long-name.txt"; }), [](Bytes& b) { b.resize(b.size() - 12); }),
         DAMAGED, false, Expected{}},
        {"level 1, extension smaller than its own fields",
         bytes_of(member(1, [](auto& m) { m.extensions = {attribute_extension(0x20)}; }),
                  [](Bytes& b) {
                      // In level 1 the name starts at offset 22; after it come two CRC bytes and
                      // the system byte, then the first extension size: 22 + 8 + 3 = 33.
                      const size_t size_at = 25 + 8;  // after the name "file.txt"
                      // The base checksum covers the extension size too, so the old low byte is
                      // taken out of the sum and the new value 2 is put in.
                      b[1] = (uint8_t)(b[1] - b[size_at] + 2);  // the checksum still matches
                      b[size_at] = 2, b[size_at + 1] = 0;
                      // A zero next size ends the chain, so a reader that did not test for the
                      // minimum size would accept this header quietly.
                      b[size_at + 2] = 0, b[size_at + 3] = 0;  // what would be read as the next size
                  }),
         DAMAGED, false, Expected{}},
        {"level 1, extensions larger than the skip size",
         bytes_of(member(1, [](auto& m) {
             // The extension for "x" takes 4 bytes: type, one letter and the next size. The skip
             // size counts it with the 4 data bytes, 8 in all; less 5 leaves 3, too few for the
             // extension alone.
             m.name = "x";
             m.skip_delta = -5;
         })),
         DAMAGED, false, Expected{}},
        {"level 1, name reaching past the base header",
         bytes_of(member(1), [](Bytes& b) { b[21] = 200, b[1] = (uint8_t)(b[1] + 200 - 8); }), DAMAGED, false,
         Expected{}},
        {"level 3 is unknown", bytes_of(member(1), [](Bytes& b) { b[20] = 3, b[1] = (uint8_t)(b[1] + 2); }), UNKNOWN,
         false, Expected{}},
    };
    for (const LevelCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Without the variable, 0x95 0x5C is one Shift_JIS character. Under "raw" the same 0x5C is
        // an ordinary backslash and turns into a slash, so a value left over from an earlier case
        // would change the names.
        if (c.encoding != nullptr) setenv("PEMRIX_NAME_ENCODING", c.encoding, 1);
        else unsetenv("PEMRIX_NAME_ENCODING");
        EntryHeader h;
        // read_one_header fills the record with 0x5A first, so a field that read_header leaves
        // unset fails the comparisons below.
        HeaderRead read = read_one_header(c.bytes, &h);
        EXPECT_EQ(read.messages, c.messages);
        // A wrong verdict ends the whole test here, because the record has no meaning to compare
        // then.
        ASSERT_EQ(read.accepted, c.accepted);
        if (read.accepted) {
            const Expected& e = c.fields;
            EXPECT_EQ(read.position, (long)h.header_length) << "stream stands at the member data";
            // For level 1 this holds only if the extensions were taken off the stored skip size;
            // otherwise packed_size would count them a second time.
            EXPECT_EQ((long)h.header_length + h.packed_size, (long)c.bytes.size());
            EXPECT_EQ(h.level, c.bytes[20]);
            EXPECT_EQ(std::string(h.name), e.name);
            EXPECT_EQ(h.mtime, e.mtime);
            EXPECT_EQ(h.unix_mode, e.unix_mode);
            EXPECT_EQ(h.mode_present, e.mode_present);
            EXPECT_EQ(h.attribute, e.attribute);
            EXPECT_EQ(h.packed_size, e.packed_size);
            EXPECT_EQ(h.original_size, e.original_size);
            // Compares the pointers and not the text, so the record must refer to the same
            // constant.
            EXPECT_EQ(h.refusal, e.refusal);
            EXPECT_EQ(h.unix_uid, e.uid);
            EXPECT_EQ(h.unix_gid, e.gid);
            EXPECT_TRUE(h.crc_present);
            // The directory members have no data, so only the members holding "data" have this
            // CRC.
            if (h.packed_size == 4) {
                EXPECT_EQ(h.crc, crc16({'d', 'a', 't', 'a'}));
            }
        }
    }
}

// One HeaderWalk serves the whole archive. "ZERO.TXT" comes back in lower case by the level 0 name
// rule, while levels 1 and 2 keep the case they store.
TEST_F(LevelHeaders, WalkThroughEveryLevelToTheEndMarker) {
    Bytes archive = archive_bytes({stored_member("ZERO.TXT", "level zero")}, false);
    LevelMemberPlan one = level_stored_member(1, "One.txt", "level one");
    one.base_name = "ignored";
    LevelMemberPlan two = level_stored_member(2, "Two.txt", "level two");
    // 300 extra bytes push the total header size past 255, so both bytes of the level 2 size field
    // are needed to find the data.
    two.extensions = {{0x7E, Bytes(300, 1)}};
    archive = concat(concat(archive, level_member_bytes(one)), level_member_bytes(two));
    archive.push_back(0);
    FILE* stream = stream_holding(archive);
    HeaderWalk walk("");
    const char* names[] = {"zero.txt", "One.txt", "Two.txt"};
    for (int i = 0; i < 3; ++i) {
        EntryHeader h;
        ASSERT_TRUE(read_header(stream, &h, &walk)) << i;
        EXPECT_EQ(h.level, i);
        EXPECT_STREQ(h.name, names[i]);
        // read_header stops at the member data and does not skip it; the next call needs the
        // stream at the following header.
        std::fseek(stream, (long)h.packed_size, SEEK_CUR);
    }
    EntryHeader h;
    EXPECT_FALSE(read_header(stream, &h, &walk));
    // The end marker itself has been consumed.
    EXPECT_EQ(ftell(stream), (long)archive.size());
    std::fclose(stream);
}

TEST_F(LevelHeaders, LevelZeroNamesConvertBeforeTheirCaseRule) {
    // "\x83\x41" is one Shift_JIS character whose second byte is the letter A.
    RawHeader raw;
    // If the case rule came first, 0x41 would turn into 0x61 and the pair would decode to another
    // character. The literal is split because B and C are hexadecimal digits and would extend the
    // escape.
    raw.name = "\x83\x41" "BC.TXT";
    raw.tail = {0, 0};
    EntryHeader h;
    ASSERT_TRUE(read_one_header(header_bytes(raw), &h).accepted);
    EXPECT_STREQ(h.name, "\xE3\x82\xA2" "bc.txt");
}

TEST(MemberNames, OnlyWellFormedUtf8IsTakenAsUtf8) {
    struct Case { const char* bytes; bool valid; };
    // The refused forms by value: C0 AF spells 0x2F in two bytes where one is enough, ED A0 80
    // gives U+D800, F4 90 80 80 gives U+110000, and 95 is a continuation byte that cannot start a
    // character.
    const Case cases[] = {
        {"plain", true},
        {"\xE8\xA1\xA8\xF0\x9F\x98\x80", true},  // three and four bytes
        {"\xC0\xAF", false},                       // an overlong "/"
        {"\xED\xA0\x80", false},                   // a surrogate
        {"\xF4\x90\x80\x80", false},               // past U+10FFFF
        {"\xE8\xA1", false},                       // cut short
        {"\x95\x5C", false},                       // Shift_JIS
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_valid_utf8((const uint8_t*)c.bytes, std::strlen(c.bytes)), c.valid) << c.bytes;
    }
}

}  // namespace
