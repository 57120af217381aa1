// The listing for scripts (--json with l and v), read back with a strict JSON reader: every
// field of members of each header level, names that need escapes or are not UTF-8, the
// offsets of the headers, selection, and the command lines that refuse the option.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "json_reader.h"
#include "level_headers.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// A value as the tables below write it: a string's text, a number as written, or null.
std::string shown(const JsonValue& value) {
    switch (value.kind) {
    case JsonValue::STRING: return value.text;
    case JsonValue::NUMBER: return value.number;
    case JsonValue::NUL: return "null";
    case JsonValue::BOOLEAN: return value.boolean ? "true" : "false";
    default: return "(array or object)";
    }
}

const std::vector<std::string> FIELDS = {"path", "method", "level", "system", "packed_size", "original_size", "crc",
                                         "mtime", "mtime_utc", "mode", "attribute", "header_offset"};

std::vector<JsonValue> parsed_lines(const std::string& out) {
    std::vector<JsonValue> objects;
    std::string problem;
    EXPECT_TRUE(parse_json_lines(out, &objects, &problem)) << problem << "\n" << out;
    return objects;
}

// Each object has exactly the documented fields, in order, with the expected values.
void expect_members(const std::string& out, const std::vector<std::map<std::string, std::string>>& expected,
                    const std::string& context) {
    std::vector<JsonValue> objects = parsed_lines(out);
    ASSERT_EQ(objects.size(), expected.size()) << context << "\n" << out;
    for (size_t i = 0; i < objects.size(); ++i) {
        std::vector<std::string> keys;
        for (const auto& member : objects[i].members) keys.push_back(member.first);
        EXPECT_EQ(keys, FIELDS) << context << " member " << i;
        for (const auto& [key, value] : expected[i]) {
            const JsonValue* found = objects[i].find(key);
            ASSERT_NE(found, nullptr) << context << " member " << i << " " << key;
            EXPECT_EQ(shown(*found), value) << context << " member " << i << " " << key;
        }
    }
}

Bytes joined(const std::vector<Bytes>& members) {
    Bytes out;
    for (const Bytes& m : members) out.insert(out.end(), m.begin(), m.end());
    out.push_back(0);
    return out;
}

struct Mixed {
    Bytes archive;
    std::vector<size_t> offsets;  // where each member's header starts
};

// One member of each kind: a level-0 header from Unix, an old level-0 one without CRC or
// extension, a level-1 one from Windows, level-2 ones with a directory, a name that needs
// escapes, a Shift_JIS name, a time past 2038, and a directory member.
Mixed mixed_archive() {
    MemberPlan unix_member;
    unix_member.method = "-lh1-";
    unix_member.name = "src\\main.c";
    unix_member.data.assign(100, 0x5A);
    unix_member.original_size = 300;
    unix_member.crc = 0xBEEF;
    unix_member.system_type = 'U';
    unix_member.extension = unix_extension(946782245, 0x81A4);  // 2000-01-02 03:04:05 UTC, -rw-r--r--
    MemberPlan old = stored_member("OLD.TXT", "old data");
    old.with_crc = false;
    old.dos_stamp = 0x0B9FBF40;  // 1985-12-31 23:58:00
    old.attribute = 0x21;
    LevelMemberPlan windows = level_stored_member(1, "note.txt", "from Windows\r\n");
    windows.system_id = 'W';
    LevelMemberPlan odd = level_stored_member(2, "say \"hi\"\tnow\x01.txt", "odd");
    odd.directory = "deep\xFFsub\xFF";
    odd.unix_time = 2524608000u;  // 2050-01-01 00:00:00 UTC
    odd.extensions = {mode_extension(0x81ED)};
    LevelMemberPlan japanese = level_stored_member(2, "\x95\x5C.txt", "hyou");
    LevelMemberPlan directory = level_stored_member(2, "", "");
    directory.method = "-lhd-";
    directory.directory = "docs\xFF";
    directory.extensions = {attribute_extension(0x10)};
    std::vector<Bytes> members = {member_bytes(unix_member), member_bytes(old), level_member_bytes(windows),
                                  level_member_bytes(odd), level_member_bytes(japanese),
                                  level_member_bytes(directory)};
    Mixed mixed;
    size_t at = 0;
    for (const Bytes& m : members) {
        mixed.offsets.push_back(at);
        at += m.size();
    }
    mixed.archive = joined(members);
    return mixed;
}

std::vector<std::map<std::string, std::string>> mixed_expected(const Mixed& mixed, const std::string& japanese_path) {
    auto offset = [&](size_t i) { return std::to_string(mixed.offsets[i]); };
    return {
        {{"path", "src/main.c"}, {"method", "-lh1-"}, {"level", "0"}, {"system", "U"}, {"packed_size", "100"},
         {"original_size", "300"}, {"crc", "48879"}, {"mtime", "946782245"}, {"mtime_utc", "2000-01-02T03:04:05Z"},
         {"mode", "33188"}, {"attribute", "32"}, {"header_offset", offset(0)}},
        {{"path", "old.txt"}, {"method", "-lh0-"}, {"level", "0"}, {"system", "null"}, {"packed_size", "8"},
         {"original_size", "8"}, {"crc", "null"}, {"mtime", "504921480"}, {"mtime_utc", "1985-12-31T23:58:00Z"},
         {"mode", "null"}, {"attribute", "33"}, {"header_offset", offset(1)}},
        {{"path", "note.txt"}, {"method", "-lh0-"}, {"level", "1"}, {"system", "W"}, {"packed_size", "14"},
         {"crc", std::to_string(crc16(to_bytes("from Windows\r\n")))}, {"mtime", "645460230"},
         {"mtime_utc", "1990-06-15T14:30:30Z"}, {"mode", "null"}, {"header_offset", offset(2)}},
        {{"path", "deep/sub/say \"hi\"\tnow\x01.txt"}, {"level", "2"}, {"system", "U"}, {"mtime", "2524608000"},
         {"mtime_utc", "2050-01-01T00:00:00Z"}, {"mode", "33261"}, {"header_offset", offset(3)}},
        {{"path", japanese_path}, {"packed_size", "4"}, {"header_offset", offset(4)}},
        {{"path", "docs/"}, {"method", "-lhd-"}, {"packed_size", "0"}, {"attribute", "16"},
         {"header_offset", offset(5)}},
    };
}

TEST(ListJson, EveryFieldOfMembersOfEachLevel) {
    ScratchDir dir;
    Mixed mixed = mixed_archive();
    write_file(dir / "m.lzh", mixed.archive);
    auto expected = mixed_expected(mixed, "\xE8\xA1\xA8.txt");
    // The same lines whatever the form and q; nothing else on standard output.
    for (const char* letters : {"l", "v", "vq"}) {
        RunResult r = run_pemrix({"--json", letters, "m.lzh"}, {dir.path});
        EXPECT_EQ(r.exit_code, 0) << letters << r.err;
        EXPECT_EQ(r.err, "") << letters;
        expect_members(r.out, expected, letters);
    }
    // A pipe cannot tell its position: the offsets are counted.
    RunResult piped = run_pemrix({"--json", "l", "/dev/stdin"}, {dir.path, to_string(mixed.archive)});
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    expect_members(piped.out, expected, "pipe");
    // Names kept as stored bytes are not UTF-8: those bytes are escaped, so the line is
    // still valid JSON.
    RunOptions raw{dir.path};
    raw.env = {"PEMRIX_NAME_ENCODING=raw"};
    RunResult kept = run_pemrix({"--json", "l", "m.lzh"}, raw);
    EXPECT_EQ(kept.exit_code, 0) << kept.err;
    expect_members(kept.out, mixed_expected(mixed, "\\x95/.txt"), "raw names");
}

TEST(ListJson, SelectedMembersOnlyAndTheirOffsetsBehindProgramCode) {
    ScratchDir dir;
    Bytes archive = archive_bytes({stored_member("a.txt", "alpha"), stored_member("b.txt", "beta"),
                                   stored_member("c.txt", "gamma")});
    write_file(dir / "arc.lzh", archive);
    RunResult r = run_pemrix({"--json", "v", "arc.lzh", "C.TXT", "a.txt", "missing"}, {dir.path});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, "pemrix missing: not in the archive\n");
    size_t first = member_bytes(stored_member("a.txt", "alpha")).size();
    size_t third = first + member_bytes(stored_member("b.txt", "beta")).size();
    expect_members(r.out, {{{"path", "a.txt"}, {"header_offset", "0"}},
                           {{"path", "c.txt"}, {"header_offset", std::to_string(third)}}},
                   "selection");
    // In a self-extracting archive the offsets count from the start of the file.
    write_file(dir / "sfx.exe", self_extracting(archive));
    r = run_pemrix({"--json", "l", "sfx.exe", "a.txt"}, {dir.path});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    expect_members(r.out, {{{"path", "a.txt"}, {"header_offset", "300"}}}, "self-extracting");
}

TEST(ListJson, OtherCommandsAndAValueAreUsageErrors) {
    ScratchDir dir;
    write_file(dir / "arc.lzh", archive_bytes({stored_member("a.txt", "alpha")}));
    write_file(dir / "b.txt", "b");
    Bytes before = read_file(dir / "arc.lzh");
    struct Case { std::vector<std::string> args; const char* err; };
    const Case cases[] = {
        {{"--json", "x", "arc.lzh"}, "pemrix Error: --json goes with the commands l and v\n"},
        {{"--json", "t", "arc.lzh"}, "pemrix Error: --json goes with the commands l and v\n"},
        {{"--json", "a", "arc.lzh", "b.txt"}, "pemrix Error: --json goes with the commands l and v\n"},
        {{"--json=yes", "l", "arc.lzh"}, "pemrix Error: --json takes no value\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_pemrix(c.args, {dir.path});
        EXPECT_EQ(r.exit_code, 1) << c.args[0] << " " << c.args[1];
        EXPECT_EQ(r.out, "") << c.args[1];
        EXPECT_EQ(r.err, c.err) << c.args[1];
    }
    EXPECT_FALSE(file_exists(dir / "a.txt"));
    EXPECT_EQ(read_file(dir / "arc.lzh"), before);
}

// The reader is strict, so a line the program gets wrong is caught.
TEST(JsonReader, RefusesWhatIsNotJson) {
    struct Case { std::string text; bool valid; };
    const Case cases[] = {
        {R"({"a":[1,-2.5e3,0,true,false,null,"\u00e9\ud83d\ude00\/\\\""]})", true},
        {" {\"\xC3\xA9\":{}} \n", true},
        {R"({"a":1,})", false},
        {R"({"a":01})", false},
        {R"({"a":1.})", false},
        {R"({"a":+1})", false},
        {R"({"a":1}{"b":2})", false},
        {R"({"a":1,"a":2})", false},
        {R"({'a':1})", false},
        {"{\"a\":\"\x01\"}", false},
        {"{\"a\":\"\xFF\"}", false},
        {"{\"a\":\"\xC0\xAF\"}", false},
        {R"({"a":"\ud800"})", false},
        {R"({"a":"\x41"})", false},
        {R"({"a":tru})", false},
        {"", false},
    };
    for (const Case& c : cases) {
        JsonValue value;
        std::string problem;
        EXPECT_EQ(parse_json(c.text, &value, &problem), c.valid) << c.text << " " << problem;
    }
    JsonValue value;
    ASSERT_TRUE(parse_json(cases[0].text, &value, nullptr));
    const JsonValue* a = value.find("a");
    ASSERT_TRUE(a != nullptr && a->items.size() == 7);
    EXPECT_EQ(a->items[6].text, "\xC3\xA9\xF0\x9F\x98\x80/\\\"");
    int64_t zero = -1;
    EXPECT_TRUE(a->items[2].integer(&zero) && zero == 0);
    EXPECT_FALSE(a->items[1].integer(&zero));
    std::vector<JsonValue> lines;
    std::string problem;
    EXPECT_FALSE(parse_json_lines("{}\n{}", &lines, &problem)) << "the last line has no line end";
    EXPECT_FALSE(parse_json_lines("{}\n[]\n", &lines, &problem)) << "a line that is no object";
}

}  // namespace
