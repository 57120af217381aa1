// New members in the form the options and their environment variables choose: method,
// header level and effort; a tree goes through a, l, v, t, x and p in each form and comes
// back whole; empty directories, names in another encoding, old members carried over.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "level_reader.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

struct TreeFile {
    std::string path;  // below "tree", with "/"
    Bytes data;
    int64_t mtime;
    unsigned mode;
};

// The repository's test files and generated shapes: empty, one byte, runs, noise, text.
std::vector<TreeFile> sample_tree() {
    std::vector<TreeFile> files;
    int64_t mtime = BASE_TIME + 1;
    for (const std::string& path : repository_files()) {
        files.push_back({"data/" + path.substr(repository_data_dir().size() + 1), read_file(path), mtime, 0644});
        mtime += 7;
    }
    files.push_back({"gen/empty", {}, BASE_TIME + 2, 0644});
    files.push_back({"gen/one", {'x'}, BASE_TIME + 3, 0600});
    files.push_back({"gen/run", Bytes(100000, 'r'), BASE_TIME + 4, 0755});
    files.push_back({"gen/noise", noise(70000, 5), BASE_TIME + 5, 0644});
    files.push_back({"gen/deep/er/words", words(50000, 3), BASE_TIME + 6, 0644});
    return files;
}

void write_tree(const Workspace& w, const std::vector<TreeFile>& files) {
    for (const TreeFile& f : files) {
        std::filesystem::create_directories(std::filesystem::path(w.at("tree/" + f.path)).parent_path());
        w.file("tree/" + f.path, f.data, f.mtime);
        ::chmod(w.at("tree/" + f.path).c_str(), f.mode);
    }
}

bool has_byte(const Bytes& data, uint8_t value) {
    return std::find(data.begin(), data.end(), value) != data.end();
}

struct Form {
    std::vector<std::string> options;  // before the command word
    int level;                         // the level the members get
    std::string method;                // of members that compress; "-lh0-" for all stored
};

std::string label(const Form& form) {
    std::string text;
    for (const std::string& o : form.options) text += o + " ";
    return text.empty() ? "(defaults)" : text;
}

std::vector<std::string> with_options(const Form& form, std::vector<std::string> args) {
    std::vector<std::string> all = form.options;
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

const std::vector<Form> FORMS = {
    {{}, 0, "-lh1-"},
    {{"--header-level=0"}, 0, "-lh1-"},
    {{"--header-level=1"}, 1, "-lh1-"},
    {{"--header-level=2"}, 2, "-lh1-"},
    {{"--method=lh0"}, 0, "-lh0-"},
    {{"--method=lh0", "--header-level=2"}, 2, "-lh0-"},
    {{"--method=lh1", "--header-level=1"}, 1, "-lh1-"},
    // The later methods take level 1 unless a level is named.
    {{"--method=lh5"}, 1, "-lh5-"},
    {{"--method=-lh6-", "--fast"}, 1, "-lh6-"},
    {{"--method=lh7", "--best"}, 1, "-lh7-"},
    {{"--method=lh5", "--header-level=0", "--effort=3"}, 0, "-lh5-"},
    {{"--method=lh6", "--header-level=2", "--effort=9"}, 2, "-lh6-"},
    {{"--method=lh7", "--header-level=2"}, 2, "-lh7-"},
};

// Extracts arc.lzh of w into a fresh folder and compares it with the files.
void expect_extracts_to(const Workspace& w, const std::vector<TreeFile>& files, const std::string& folder,
                        const char* command = "xq") {
    std::string elsewhere = w.scratch / folder;
    ::mkdir(elsewhere.c_str(), 0755);
    RunOptions o = w.options();
    o.directory = elsewhere;
    o.creation_mask = 022;
    RunResult x = w.run_with({command, w.at("arc.lzh")}, o);
    ASSERT_EQ(x.exit_code, 0) << x.err;
    for (const TreeFile& f : files) {
        std::string path = elsewhere + "/tree/" + f.path;
        struct stat st;
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << f.path;
        EXPECT_TRUE(read_file(path) == f.data) << f.path;
        EXPECT_EQ((int64_t)st.st_mtime, f.mtime) << f.path;
        EXPECT_EQ(st.st_mode & 07777, f.mode) << f.path;
    }
}

// Adds the tree in the form (plain and in text mode), checks every header with the tests'
// own reader, lists, tests, extracts elsewhere and prints, and compares what comes back.
void expect_round_trip(const Form& form, const std::vector<TreeFile>& all) {
    for (bool text_mode : {false, true}) {
        SCOPED_TRACE(label(form) + (text_mode ? "text mode" : ""));
        Workspace w;
        std::vector<TreeFile> files;
        for (const TreeFile& f : all) {
            if (text_mode && (has_byte(f.data, 0x0D) || has_byte(f.data, 0x1A))) continue;
            files.push_back(f);
        }
        write_tree(w, files);
        RunResult add = w.run(with_options(form, {text_mode ? "atq" : "aq", "arc", "tree"}));
        ASSERT_EQ(add.exit_code, 0) << add.err;
        EXPECT_EQ(add.err, "");

        testing_support::LevelArchive archive = testing_support::read_level_archive(read_file(w.at("arc.lzh")));
        ASSERT_EQ(archive.fault, "");
        ASSERT_EQ(archive.members.size(), files.size());
        for (const testing_support::LevelMember& m : archive.members) {
            EXPECT_EQ(m.level, form.level) << m.path;
            EXPECT_EQ(m.system_id, 'U') << m.path;
            bool stored_by_choice = form.method == "-lh0-" || (m.original_size == 0 && form.method != "-lh1-");
            if (stored_by_choice) EXPECT_EQ(m.method, "-lh0-") << m.path;
            else EXPECT_TRUE(m.method == form.method || m.method == "-lh0-") << m.path << " " << m.method;
            if (m.method == "-lh0-") EXPECT_EQ(m.packed_size, m.original_size) << m.path;
        }

        RunResult list = w.run({"v", "arc"});
        EXPECT_EQ(list.exit_code, 0) << list.err;
        EXPECT_NE(list.out.find("er" + std::string(form.level == 0 ? "\\" : "/") + "words"), std::string::npos) << list.out;
        RunResult json = w.run({"--json", "l", "arc", "tree/gen/deep/er/words"});
        EXPECT_EQ(json.exit_code, 0) << json.err;
        std::string form_fields = "\"method\":\"" + form.method + "\",\"level\":" + std::to_string(form.level) + ",";
        EXPECT_NE(json.out.find(form_fields), std::string::npos) << json.out;
        RunResult test = w.run({"tq", "arc"});
        EXPECT_EQ(test.exit_code, 0) << test.err;

        expect_extracts_to(w, files, "elsewhere", text_mode ? "xtq" : "xq");
        RunResult print = w.run({text_mode ? "ptq" : "pq", "arc", "tree/gen/deep/er/words"});
        EXPECT_EQ(print.exit_code, 0) << print.err;
        EXPECT_EQ(print.out, to_string(files.back().data));
    }
}

class EveryForm : public ::testing::TestWithParam<Form> {};

TEST_P(EveryForm, ATreeComesBackWhole) {
    expect_round_trip(GetParam(), sample_tree());
}

INSTANTIATE_TEST_SUITE_P(MemberForms, EveryForm, ::testing::ValuesIn(FORMS));

// Without options or variables the archive is what Pemrix always wrote: "-lh1-" members in
// level-0 headers, byte for byte the same as with the options that name that form.
TEST(MemberForms, TheDefaultFormIsTheOldOne) {
    Workspace w;
    write_tree(w, sample_tree());
    ASSERT_EQ(w.run({"aq", "plain", "tree"}).exit_code, 0);
    ASSERT_EQ(w.run({"--method=lh1", "--header-level=0", "aq", "named", "tree"}).exit_code, 0);
    ArchiveRead plain = read_archive(read_file(w.at("plain.lzh")));
    EXPECT_TRUE(plain.well_formed) << plain.fault;
    EXPECT_TRUE(read_file(w.at("plain.lzh")) == read_file(w.at("named.lzh")));
}

TEST(MemberForms, EnvironmentGivesDefaultsThatOptionsOverride) {
    struct Case {
        std::vector<std::string> env;
        std::vector<std::string> options;
        int level;
        std::string method;  // of the compressible member
    };
    const Case cases[] = {
        {{"PEMRIX_HEADER_LEVEL=2"}, {}, 2, "-lh1-"},
        {{"PEMRIX_HEADER_LEVEL=2"}, {"--header-level=1"}, 1, "-lh1-"},
        {{"PEMRIX_METHOD=lh0"}, {}, 0, "-lh0-"},
        {{"PEMRIX_METHOD=lh0"}, {"--method=lh1"}, 0, "-lh1-"},
        {{"PEMRIX_METHOD=-lh0-", "PEMRIX_HEADER_LEVEL=1"}, {}, 1, "-lh0-"},
        {{"PEMRIX_METHOD=", "PEMRIX_HEADER_LEVEL="}, {}, 0, "-lh1-"},
        // A later method by itself takes level 1; a level named anywhere stands.
        {{"PEMRIX_METHOD=lh7"}, {}, 1, "-lh7-"},
        {{"PEMRIX_METHOD=lh7", "PEMRIX_HEADER_LEVEL=2"}, {}, 2, "-lh7-"},
        {{"PEMRIX_HEADER_LEVEL=0"}, {"--method=lh5"}, 0, "-lh5-"},
        {{"PEMRIX_METHOD=lh5"}, {"--method=lh1"}, 0, "-lh1-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.env[0] + (c.options.empty() ? "" : " " + c.options[0]));
        Workspace w;
        w.file("words.txt", words(20000, 9));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"aq", "arc", "words.txt"});
        RunResult r = w.run(args, c.env);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        testing_support::LevelArchive archive = testing_support::read_level_archive(read_file(w.at("arc.lzh")));
        ASSERT_EQ(archive.fault, "");
        ASSERT_EQ(archive.members.size(), 1u);
        EXPECT_EQ(archive.members[0].level, c.level);
        EXPECT_EQ(archive.members[0].method, c.method);
    }
}

// A bad value is a usage error: exit 1, a message, and no archive.
TEST(MemberForms, BadValuesAreUsageErrorsAndWriteNothing) {
    struct Case {
        std::vector<std::string> options;
        std::vector<std::string> env;
        std::string message;
    };
    const Case cases[] = {
        {{"--method=lh9"}, {}, "--method takes lh0, lh1, lh5, lh6 or lh7"},
        {{"--method=LH1"}, {}, "--method takes"},
        {{"--method="}, {}, "--method takes"},
        {{"--method"}, {}, "--method needs a value"},
        {{"--header-level=3"}, {}, "--header-level takes 0, 1 or 2"},
        {{"--header-level=01"}, {}, "--header-level takes"},
        {{"--fast=1"}, {}, "--fast takes no value"},
        {{"--best=9"}, {}, "--best takes no value"},
        {{"--effort=0"}, {}, "--effort takes a number from 1 (fastest) to 9 (smallest)"},
        {{"--effort=10"}, {}, "--effort takes a number"},
        {{"--method=lh7", "--effort=fast"}, {}, "--effort takes a number"},
        {{"--method=lh7", "--header-level=3"}, {}, "--header-level takes 0, 1 or 2"},
        {{"--method=lh4"}, {}, "--method takes"},
        {{"--method=lh5"}, {"PEMRIX_HEADER_LEVEL=x"}, "bad value 'x' in PEMRIX_HEADER_LEVEL"},
        {{}, {"PEMRIX_METHOD=zip"}, "bad value 'zip' in PEMRIX_METHOD"},
        {{}, {"PEMRIX_HEADER_LEVEL=9"}, "bad value '9' in PEMRIX_HEADER_LEVEL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Workspace w;
        w.file("a.txt", std::string("some text\n"));
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"a", "arc", "a.txt"});
        RunResult r = w.run(args, c.env);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(file_exists(w.at("arc.lzh")));
        EXPECT_EQ(entries(w.tmp), std::vector<std::string>{});
    }
}

TEST(MemberForms, HelpListsTheOptions) {
    Workspace w;
    RunResult r = w.run({"--help"});
    EXPECT_EQ(r.exit_code, 0);
    for (const char* option : {"--method=lh0|lh1|lh5|lh6|lh7", "--header-level=0|1|2", "--fast", "--best",
                               "--effort=1..9"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
}

// Every long option that --help lists has its entry in the manual page.
TEST(MemberForms, TheManualDescribesEveryOptionOfTheHelp) {
    Workspace w;
    RunResult help = w.run({"--help"});
    const std::string manual = to_string(read_file(repository_data_dir() + "/../../doc/pemrix.1"));
    ASSERT_FALSE(manual.empty());
    size_t options = 0;
    for (size_t at = help.out.find("\n  "); at != std::string::npos; at = help.out.find("\n  ", at + 1)) {
        size_t start = help.out.find("--", at);
        if (start == std::string::npos || start > at + 8) continue;
        size_t end = help.out.find_first_of("= \n", start);
        std::string roff;
        for (char c : help.out.substr(start, end - start)) roff += c == '-' ? "\\-" : std::string(1, c);
        EXPECT_NE(manual.find(".B" + std::string(help.out[end] == '=' ? "I " : " ") + roff), std::string::npos)
            << help.out.substr(start, end - start) << " has no entry";
        ++options;
    }
    EXPECT_GE(options, 5u) << help.out;
}

// Members of any form are carried over byte for byte when members of another are added.
TEST(MemberForms, OldMembersAreCarriedOverUnchanged) {
    Workspace w;
    w.file("one.txt", words(5000, 1));
    w.file("two.txt", words(5000, 2));
    w.file("three.txt", words(5000, 3));
    ASSERT_EQ(w.run({"aq", "arc", "one.txt"}).exit_code, 0);
    ASSERT_EQ(w.run({"--header-level=2", "aq", "arc", "two.txt"}).exit_code, 0);
    Bytes before = read_file(w.at("arc.lzh"));
    ASSERT_EQ(w.run({"--header-level=1", "--method=lh0", "aq", "arc", "three.txt"}).exit_code, 0);
    testing_support::LevelArchive old_one = testing_support::read_level_archive(before);
    testing_support::LevelArchive after = testing_support::read_level_archive(read_file(w.at("arc.lzh")));
    ASSERT_EQ(after.fault, "");
    ASSERT_EQ(after.members.size(), 3u);
    Bytes bytes = read_file(w.at("arc.lzh"));
    std::vector<std::pair<std::string, int>> shapes;
    for (const testing_support::LevelMember& m : after.members) shapes.push_back({m.path, m.level});
    EXPECT_EQ(shapes, (std::vector<std::pair<std::string, int>>{{"one.txt", 0}, {"three.txt", 1}, {"two.txt", 2}}));
    for (const testing_support::LevelMember& m : old_one.members) {
        Bytes whole(before.begin() + (long)m.header_at, before.begin() + (long)(m.data_at + m.packed_size));
        EXPECT_NE(std::search(bytes.begin(), bytes.end(), whole.begin(), whole.end()), bytes.end()) << m.path;
    }
}

// Whole members (header and data) of an archive, by path.
std::map<std::string, Bytes> whole_members(const Bytes& archive) {
    std::map<std::string, Bytes> members;
    for (const testing_support::LevelMember& m : testing_support::read_level_archive(archive).members) {
        members[m.path] = Bytes(archive.begin() + (long)m.header_at, archive.begin() + (long)(m.data_at + m.packed_size));
    }
    return members;
}

// a, u, f and m, each adding in another form, carry every old member of every form over
// byte for byte; only the member a newer file replaces takes the new form.
TEST(MemberForms, EveryCommandCarriesOldMembersOfEveryFormOver) {
    Workspace base;
    const std::vector<std::pair<std::string, std::vector<std::string>>> old_forms = {
        {"l1.txt", {}},
        {"l5.txt", {"--method=lh5"}},
        {"l6.txt", {"--method=lh6", "--header-level=2"}},
        {"l7.txt", {"--method=lh7", "--header-level=0", "--best"}},
        {"s1.txt", {"--method=lh0", "--header-level=1"}},
    };
    base.directory("hollow");
    ASSERT_EQ(base.run({"--header-level=2", "aq", "arc", "hollow"}).exit_code, 0);
    for (const auto& [name, options] : old_forms) {
        base.file(name, words(30000, (uint32_t)name.size() + (uint32_t)name[1]));
        std::vector<std::string> args = options;
        args.insert(args.end(), {"aq", "arc", name});
        ASSERT_EQ(base.run(args).exit_code, 0) << name;
    }
    const Bytes before = read_file(base.at("arc.lzh"));
    const std::map<std::string, Bytes> old_members = whole_members(before);
    ASSERT_EQ(old_members.size(), old_forms.size() + 1);

    struct Case {
        std::vector<std::string> args;
        std::string replaced;  // the member a newer file replaces, or ""
        std::string added;     // the new member
        std::string method;
        int level;
    };
    const Case cases[] = {
        {{"--method=lh7", "aq", "arc", "new.txt"}, "", "new.txt", "-lh7-", 1},
        {{"--method=lh6", "--header-level=0", "uq", "arc", "l5.txt", "new.txt"}, "l5.txt", "new.txt", "-lh6-", 0},
        {{"--method=lh5", "--header-level=2", "fq", "arc", "l7.txt"}, "l7.txt", "", "-lh5-", 2},
        {{"--header-level=1", "mq", "arc", "new.txt"}, "", "new.txt", "-lh1-", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        Workspace w;
        write_file(w.at("arc.lzh"), before);
        for (const auto& [name, options] : old_forms) w.file(name, words(30000, 99), BASE_TIME + 1000);
        w.file("new.txt", words(20000, 7), BASE_TIME + 1000);
        // Only the member to replace has a newer file beside it.
        for (const auto& [name, options] : old_forms) {
            if (name != c.replaced) set_mtime(w.at(name), BASE_TIME - 1000);
        }
        RunResult r = w.run(c.args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        const Bytes after = read_file(w.at("arc.lzh"));
        EXPECT_EQ(testing_support::read_level_archive(after).fault, "");
        const std::map<std::string, Bytes> now = whole_members(after);
        for (const auto& [path, bytes] : old_members) {
            ASSERT_TRUE(now.count(path)) << path;
            if (path == c.replaced) EXPECT_FALSE(now.at(path) == bytes) << path << " was not replaced";
            else EXPECT_TRUE(now.at(path) == bytes) << path << " changed";
        }
        for (const testing_support::LevelMember& m : testing_support::read_level_archive(after).members) {
            if (m.path != c.replaced && m.path != c.added) continue;
            EXPECT_EQ(m.method, c.method) << m.path;
            EXPECT_EQ(m.level, c.level) << m.path;
        }
        EXPECT_EQ(now.count("new.txt"), c.added.empty() ? 0u : 1u);
    }
}

// At levels 1 and 2 an empty directory is a "-lhd-" member of its own and comes back on
// extraction; at level 0 there are no directory members, as before.
TEST(MemberForms, EmptyDirectoriesAreMembersAtLevelsOneAndTwo) {
    // A later method alone takes level 1, and with it the directory members.
    const std::pair<std::string, int> forms[] = {
        {"--header-level=0", 0}, {"--header-level=1", 1}, {"--header-level=2", 2}, {"--method=lh7", 1}};
    for (const auto& [option, level] : forms) {
        SCOPED_TRACE(option);
        Workspace w;
        std::filesystem::create_directories(w.at("tree/full/nothing"));
        std::filesystem::create_directories(w.at("tree/empty"));
        w.file("tree/full/a.txt", std::string("a\n"));
        RunResult add = w.run({option, "a", "arc", "tree"});
        ASSERT_EQ(add.exit_code, 0) << add.err;
        testing_support::LevelArchive archive = testing_support::read_level_archive(read_file(w.at("arc.lzh")));
        ASSERT_EQ(archive.fault, "");
        std::vector<std::string> paths;
        for (const testing_support::LevelMember& m : archive.members) paths.push_back(m.method + " " + m.path);
        std::vector<std::string> expected = {"-lh0- tree/full/a.txt"};
        if (level != 0) expected = {"-lhd- tree/empty/", "-lh0- tree/full/a.txt", "-lhd- tree/full/nothing/"};
        EXPECT_EQ(paths, expected);

        // Added again (a, u), the directories are not doubled.
        ASSERT_EQ(w.run({option, "aq", "arc", "tree"}).exit_code, 0);
        ASSERT_EQ(w.run({option, "uq", "arc", "tree"}).exit_code, 0);
        EXPECT_EQ(testing_support::read_level_archive(read_file(w.at("arc.lzh"))).members.size(), expected.size());

        std::string elsewhere = w.scratch / "elsewhere";
        ::mkdir(elsewhere.c_str(), 0755);
        RunOptions o = w.options();
        o.directory = elsewhere;
        ASSERT_EQ(w.run_with({"xq", w.at("arc.lzh")}, o).exit_code, 0);
        struct stat st;
        EXPECT_EQ(::stat((elsewhere + "/tree/empty").c_str(), &st) == 0 && S_ISDIR(st.st_mode), level != 0);
        EXPECT_EQ(::stat((elsewhere + "/tree/full/nothing").c_str(), &st) == 0 && S_ISDIR(st.st_mode), level != 0);

        if (level == 0) continue;
        RunResult d = w.run({"dq", "arc", "tree/empty/"});
        EXPECT_EQ(d.exit_code, 0) << d.err;
        EXPECT_EQ(testing_support::read_level_archive(read_file(w.at("arc.lzh"))).members.size(), 2u);
    }
}

// With PEMRIX_NAME_ENCODING the names are stored in that encoding and read back as they
// were; a name the encoding cannot hold is refused (exit 2) and the other files go in.
TEST(MemberForms, NamesAreStoredInTheEncodingNamed) {
    const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // 日本
    const std::string emoji = "\xF0\x9F\x98\x80";             // not in CP932
    const Bytes shift_jis = {0x93, 0xFA, 0x96, 0x7B};
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        Workspace w;
        w.file(japanese + ".txt", std::string("nihon\n"));
        w.file(emoji + ".txt", std::string("smile\n"));
        w.file("plain.txt", std::string("plain\n"));
        std::vector<std::string> env = {"PEMRIX_NAME_ENCODING=CP932"};
        RunResult r = w.run({"--header-level=" + std::to_string(level), "aq", "arc", japanese + ".txt", emoji + ".txt",
                             "plain.txt"},
                            env);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "pemrix Error: " + emoji + ".txt - name not expressible in CP932\n");
        Bytes archive = read_file(w.at("arc.lzh"));
        EXPECT_NE(std::search(archive.begin(), archive.end(), shift_jis.begin(), shift_jis.end()), archive.end());
        RunResult l = w.run({"lq", "arc"}, env);
        EXPECT_NE(l.out.find(japanese + ".txt"), std::string::npos) << l.out;
        EXPECT_NE(l.out.find("plain.txt"), std::string::npos) << l.out;
        EXPECT_EQ(l.out.find(emoji), std::string::npos) << l.out;
    }
    // Without the variable the names are the file system's bytes.
    Workspace w;
    w.file(japanese + ".txt", std::string("nihon\n"));
    RunResult r = w.run({"--header-level=2", "aq", "arc", japanese + ".txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    Bytes archive = read_file(w.at("arc.lzh"));
    Bytes utf8 = to_bytes(japanese);
    EXPECT_NE(std::search(archive.begin(), archive.end(), utf8.begin(), utf8.end()), archive.end());
}

// Levels 1 and 2 read the byte 0xFF in a path as a folder separator, so a name holding it is
// refused there (exit 2, the other files go in) instead of coming back split; level 0 keeps
// it. A conversion to level 2 stops at such a member and leaves the archive as it was.
TEST(MemberForms, ANameHoldingTheFolderSeparatorByteIsRefusedAtLevelsOneAndTwo) {
    const std::string odd_file = "odd\xFF.txt";
    const std::string odd_folder = "sub\xFF" "dir";
    for (int level : {0, 1, 2}) {
        SCOPED_TRACE(level);
        Workspace w;
        w.directory("tree/" + odd_folder);
        w.file("tree/" + odd_file, std::string("odd\n"));
        w.file("tree/" + odd_folder + "/inner.txt", std::string("inner\n"));
        w.file("tree/plain.txt", std::string("plain\n"));
        RunResult r = w.run({"--method=lh5", "--header-level=" + std::to_string(level), "aq", "arc", "tree"});
        std::string elsewhere = w.scratch / "out";
        ::mkdir(elsewhere.c_str(), 0755);
        RunOptions o = w.options();
        o.directory = elsewhere;
        // Raw names: the bytes as stored, with no code page guessed for them.
        o.env.push_back("PEMRIX_NAME_ENCODING=raw");
        RunResult x = w.run_with({"xq", w.at("arc.lzh")}, o);
        ASSERT_EQ(x.exit_code, 0) << x.err;
        struct stat st;
        EXPECT_EQ(::stat((elsewhere + "/tree/plain.txt").c_str(), &st), 0);
        if (level == 0) {
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(entries(elsewhere + "/tree"), (std::vector<std::string>{odd_file, "plain.txt", odd_folder}));
            continue;
        }
        EXPECT_EQ(r.exit_code, 2);
        // The folder is refused once, with everything in it.
        const std::string reason = " - name holds the byte 0xFF, a folder separator at levels 1 and 2\n";
        EXPECT_EQ(r.err, "pemrix Error: tree\\" + odd_file + reason + "pemrix Error: tree\\" + odd_folder + reason);
        EXPECT_EQ(entries(elsewhere + "/tree"), (std::vector<std::string>{"plain.txt"}));
    }
    Workspace w;
    w.file(odd_file, std::string("odd\n"));
    ASSERT_EQ(w.run({"aq", "arc", odd_file}).exit_code, 0);
    Bytes before = read_file(w.at("arc.lzh"));
    RunResult c = w.run({"--method=lh7", "--header-level=2", "cq", "arc"});
    EXPECT_EQ(c.exit_code, 2) << c.err;
    EXPECT_TRUE(read_file(w.at("arc.lzh")) == before);
}

}  // namespace

namespace {

// c with a method and no file arguments codes every member again in that method and
// level; the files come back the same after each conversion.
TEST(MemberForms, CommandCWithAMethodConvertsTheArchive) {
    Workspace w;
    std::vector<TreeFile> files = sample_tree();
    write_tree(w, files);
    std::filesystem::create_directories(w.at("tree/hollow"));
    ASSERT_EQ(w.run({"--header-level=2", "aq", "arc", "tree"}).exit_code, 0);
    struct Step {
        std::vector<std::string> options;
        int level;
        std::string method;
        bool directory_member;
    };
    const Step steps[] = {
        {{"--method=lh0"}, 0, "-lh0-", true},  // level 0 keeps the directory member as it was
        {{"--method=lh1", "--header-level=1"}, 1, "-lh1-", true},
        {{"--method=lh0", "--header-level=2"}, 2, "-lh0-", true},
        {{"--method=lh7"}, 1, "-lh7-", true},
        {{"--method=lh5", "--header-level=0", "--best"}, 0, "-lh5-", true},
        {{"--method=lh6", "--header-level=2", "--fast"}, 2, "-lh6-", true},
        {{"--method=lh1"}, 0, "-lh1-", true},
    };
    int round = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.options.back());
        std::vector<std::string> args = step.options;
        args.insert(args.end(), {"cq", "arc"});
        RunResult r = w.run(args);
        ASSERT_EQ(r.exit_code, 0) << r.err;
        testing_support::LevelArchive archive = testing_support::read_level_archive(read_file(w.at("arc.lzh")));
        ASSERT_EQ(archive.fault, "");
        ASSERT_EQ(archive.members.size(), files.size() + 1);
        for (const testing_support::LevelMember& m : archive.members) {
            if (m.method == "-lhd-") {
                EXPECT_EQ(m.path, "tree/hollow/");
                continue;
            }
            EXPECT_EQ(m.level, step.level) << m.path;
            EXPECT_TRUE(m.method == step.method || m.method == "-lh0-") << m.path;
        }
        EXPECT_TRUE(file_exists(w.at("arc.bak")));
        expect_extracts_to(w, files, "out" + std::to_string(round++));
        struct stat st;
        EXPECT_EQ(::stat((w.scratch / ("out" + std::to_string(round - 1)) + "/tree/hollow").c_str(), &st), 0);
    }
}

// A member whose data does not match its CRC stops the conversion: the archive stays as it
// was, no backup is made, nothing is left behind.
TEST(MemberForms, ADamagedMemberStopsTheConversion) {
    // The form the archive is made in, and the one it is to be converted to.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, "--method=lh0"},
        {{"--method=lh7"}, "--method=lh5"},
        {{"--method=lh5", "--header-level=2"}, "--method=lh1"},
    };
    for (const auto& [made, converted] : cases) {
        SCOPED_TRACE(converted);
        Workspace w;
        w.file("a.txt", words(20000, 1));
        w.file("b.txt", words(20000, 2));
        std::vector<std::string> add = made;
        add.insert(add.end(), {"aq", "arc", "a.txt", "b.txt"});
        ASSERT_EQ(w.run(add).exit_code, 0);
        Bytes archive = read_file(w.at("arc.lzh"));
        testing_support::LevelArchive read = testing_support::read_level_archive(archive);
        ASSERT_EQ(read.members.size(), 2u);
        archive[read.members[1].data_at + 100] ^= 0x40;
        write_file(w.at("arc.lzh"), archive);
        RunResult r = w.run({converted, "cq", "arc"});
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_NE(r.err.find("b.txt - CRC error: arc.lzh not converted"), std::string::npos) << r.err;
        EXPECT_TRUE(read_file(w.at("arc.lzh")) == archive);
        EXPECT_FALSE(file_exists(w.at("arc.bak")));
        EXPECT_EQ(entries(w.tmp), std::vector<std::string>{});
        EXPECT_EQ(entries(w.work), (std::vector<std::string>{"a.txt", "arc.lzh", "b.txt"}));
    }
    Workspace w;
    w.file("a.txt", words(20000, 1));
    ASSERT_EQ(w.run({"aq", "arc", "a.txt"}).exit_code, 0);
    const Bytes archive = read_file(w.at("arc.lzh"));

    RunResult missing = w.run({"--method=lh1", "cq", "none"});
    EXPECT_EQ(missing.exit_code, 2);
    EXPECT_NE(missing.err.find("none.lzh - no archive to convert"), std::string::npos) << missing.err;
    RunResult plain_c = w.run({"cq", "arc"});
    EXPECT_EQ(plain_c.exit_code, 0) << "c without a method or files does nothing, as before";
    EXPECT_TRUE(read_file(w.at("arc.lzh")) == archive);
}

// A conversion codes each member's data again exactly as it is: option t changes no line
// end of it (the members were added with their line ends as they are).
TEST(MemberForms, AConversionKeepsTheLineEndsWhateverTheTextOption) {
    const std::string text = "one\r\ntwo\nthree\r\n\nfour";
    for (const char* letters : {"cq", "ctq"}) {
        SCOPED_TRACE(letters);
        Workspace w;
        w.file("f.txt", text);
        ASSERT_EQ(w.run({"--method=lh0", "aq", "arc", "f.txt"}).exit_code, 0);
        RunResult c = w.run({"--method=lh1", letters, "arc"});
        ASSERT_EQ(c.exit_code, 0) << c.err;
        ArchiveRead archive = read_archive(read_file(w.at("arc.lzh")));
        ASSERT_EQ(archive.members.size(), 1u);
        EXPECT_EQ(archive.members[0].original_size, (int64_t)text.size());
        RunResult p = w.run({"pq", "arc"});
        EXPECT_EQ(p.out, text);
    }
}

}  // namespace
