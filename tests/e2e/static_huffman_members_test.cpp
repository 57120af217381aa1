// Members of "-lh5-", "-lh6-" and "-lh7-" as the program writes them. Generated shapes and
// every corpus file go through a, v, t, x and p in each method, header level and effort;
// the data of every member is decoded again by the tests' plain decoder, which shares
// nothing with the engine and holds the data to the rules of a careful writer; and the
// archive is the same byte for byte whatever the thread count.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "engine/pemrix_engine.h"
#include "level_reader.h"
#include "plain_static_huffman.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;
namespace fs = std::filesystem;

namespace {

constexpr size_t CHUNK = (size_t)pemrix::SH_CHUNK_BYTES;

struct Shape {
    std::string name;
    Bytes data;
};

Bytes repeat_text(const std::string& text, size_t total) {
    Bytes out;
    while (out.size() < total) out.insert(out.end(), text.begin(), text.end());
    out.resize(total);
    return out;
}

// Noise of one window, then its first 600 bytes again: matches one whole window back.
Bytes window_repeat(size_t window, uint32_t seed) {
    Bytes out = noise(window, seed);
    out.insert(out.end(), out.begin(), out.begin() + 600);
    return out;
}

// The inputs where an encoder goes wrong: nothing, one byte, runs, noise, the farthest
// offset of each window, the longest match, the sizes around a chunk and around the most
// symbols a block holds, and a file long enough to be coded on every thread in turn.
std::vector<Shape> shapes() {
    return {
        {"empty", {}},
        {"one", {'x'}},
        {"run", Bytes(100000, 'r')},
        {"noise", noise(70000, 5)},
        {"window-8k", window_repeat(8 << 10, 21)},
        {"window-32k", window_repeat(32 << 10, 22)},
        {"window-64k", window_repeat(64 << 10, 23)},
        {"longest", repeat_text("abcdefghijklmnopqrstuvwxyz0123456789", 40000)},
        {"chunk-less-one", words(CHUNK - 1, 31)},
        {"chunk", words(CHUNK, 32)},
        {"chunk-and-one", words(CHUNK + 1, 33)},
        {"block-65535", noise(65535, 34, 200)},
        {"block-65536", noise(65536, 35, 200)},
        {"lines", line_end_text(90000, 36)},
        {"long", words(4 * CHUNK + 3, 37)},
    };
}

// Noise without a CR or 0x1A byte: text that does not get smaller, so it is stored, CRs
// added, from the bytes kept by a worker and, when long, by the file read again.
Bytes noise_text(size_t size, uint32_t seed) {
    Bytes out;
    for (uint8_t b : noise(size + size / 64, seed)) {
        if (b != '\r' && b != 0x1A && out.size() < size) out.push_back(b);
    }
    return out;
}

std::vector<Shape> text_shapes() {
    return {{"noise-text", noise_text(70000, 41)}, {"noise-text-long", noise_text(4 * CHUNK + 10, 42)}};
}

bool has_byte(const Bytes& data, uint8_t value) {
    return std::find(data.begin(), data.end(), value) != data.end();
}

// What a member holds of data in text mode: every LF as CR LF.
Bytes archived_form(const Bytes& data, bool text_mode) {
    if (!text_mode) return data;
    Bytes out;
    for (uint8_t b : data) {
        if (b == '\n') out.push_back('\r');
        out.push_back(b);
    }
    return out;
}

// Every member of the archive at its level, in the method when it compresses (stored when
// it does not), and its data decoded by the plain decoder to the expected bytes without
// breaking any rule. compressible: members that must be in the method. Gives the number of
// members in the method.
size_t expect_sound_members(const Bytes& archive, const std::map<std::string, Bytes>& expected,
                          const std::string& method, int level, const std::vector<std::string>& compressible) {
    testing_support::LevelArchive read = testing_support::read_level_archive(archive);
    EXPECT_EQ(read.fault, "");
    EXPECT_EQ(read.members.size(), expected.size());
    size_t in_method = 0;
    for (const testing_support::LevelMember& m : read.members) {
        SCOPED_TRACE(m.path);
        auto wanted = expected.find(m.path);
        if (wanted == expected.end()) {
            ADD_FAILURE() << "a member of no file";
            continue;
        }
        EXPECT_EQ(m.level, level);
        EXPECT_EQ(m.system_id, 'U');
        EXPECT_EQ(m.original_size, wanted->second.size());
        if (std::find(compressible.begin(), compressible.end(), m.path) != compressible.end()) {
            EXPECT_EQ(m.method, method);
        }
        if (m.method == "-lh0-") {
            EXPECT_TRUE(m.data == wanted->second);
            continue;
        }
        EXPECT_EQ(m.method, method);
        ++in_method;
        EXPECT_LT(m.packed_size, m.original_size);
        testing_support::PlainDecoded plain = testing_support::plain_static_huffman_decode(method, m.data, m.original_size);
        EXPECT_EQ(plain.damage, "");
        EXPECT_EQ(plain.unsafe, "");
        EXPECT_TRUE(plain.output == wanted->second) << "the plain decoder's output differs";
    }
    return in_method;
}

struct Form {
    std::string method;  // "lh5"
    int level;
    int effort;
    bool text_mode;
};

std::string label(const Form& f) {
    return f.method + "_level" + std::to_string(f.level) + "_effort" + std::to_string(f.effort) +
           (f.text_mode ? "_text" : "");
}

void PrintTo(const Form& f, std::ostream* os) {
    *os << label(f);
}

std::vector<std::string> form_options(const Form& f) {
    return {"--method=" + f.method, "--header-level=" + std::to_string(f.level), "--effort=" + std::to_string(f.effort)};
}

std::string method_id(const Form& f) {
    return "-" + f.method + "-";
}

RunResult run_threads(const Workspace& w, std::vector<std::string> args, const std::string& threads) {
    RunOptions o = w.options();
    o.env.push_back("PEMRIX_THREADS=" + threads);
    return w.run_with(args, o);
}

std::vector<std::string> with(std::vector<std::string> options, const std::vector<std::string>& args) {
    options.insert(options.end(), args.begin(), args.end());
    return options;
}

// Lists arc.lzh of w, tests it and extracts it into the scratch folder "elsewhere", each
// run passing; gives the listing.
std::string list_test_and_extract(const Workspace& w, bool text_mode) {
    RunResult v = w.run({"v", "arc"});
    EXPECT_EQ(v.exit_code, 0) << v.err;
    RunResult t = w.run({"tq", "arc"});
    EXPECT_EQ(t.exit_code, 0) << t.err;
    const std::string elsewhere = w.scratch / "elsewhere";
    ::mkdir(elsewhere.c_str(), 0755);
    RunOptions o = w.options();
    o.directory = elsewhere;
    RunResult x = w.run_with({text_mode ? "xtq" : "xq", w.at("arc.lzh")}, o);
    EXPECT_EQ(x.exit_code, 0) << x.err;
    return v.out;
}

// Each method at each level, every effort once, text mode for each method.
const Form FORMS[] = {
    {"lh5", 0, 1, false}, {"lh5", 1, 4, false}, {"lh5", 2, 7, true},
    {"lh6", 1, 2, true},  {"lh6", 2, 5, false}, {"lh6", 0, 8, false},
    {"lh7", 2, 3, false}, {"lh7", 0, 6, true},  {"lh7", 1, 9, false},
};

class GeneratedShapes : public ::testing::TestWithParam<Form> {};

TEST_P(GeneratedShapes, ComeBackWholeAndTheSameOnEveryThreadCount) {
    const Form& form = GetParam();
    Workspace w;
    std::map<std::string, Bytes> expected;
    std::vector<Shape> files;
    std::vector<std::string> compressible;
    w.directory("tree");
    std::vector<Shape> all = shapes();
    if (form.text_mode) {
        for (const Shape& s : text_shapes()) all.push_back(s);
    }
    for (const Shape& s : all) {
        // Extraction in text mode drops every CR: only text without one comes back.
        if (form.text_mode && (has_byte(s.data, '\r') || has_byte(s.data, 0x1A))) continue;
        files.push_back(s);
        w.file("tree/" + s.name, s.data, BASE_TIME + (int64_t)files.size());
        expected["tree/" + s.name] = archived_form(s.data, form.text_mode);
        if (s.data.size() >= 1000 && s.name.find("window") == std::string::npos && s.name.find("noise") != 0 &&
            s.name.find("block") == std::string::npos) {
            compressible.push_back("tree/" + s.name);
        }
    }
    const std::string add = form.text_mode ? "atq" : "aq";
    RunResult made = run_threads(w, with(form_options(form), {add, "arc", "tree"}), "1");
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const Bytes archive = read_file(w.at("arc.lzh"));
    expect_sound_members(archive, expected, method_id(form), form.level, compressible);
    // Noise does not get smaller: it is stored, as under "-lh1-".
    for (const testing_support::LevelMember& m : testing_support::read_level_archive(archive).members) {
        if (m.path.find("tree/noise") == 0) {
            EXPECT_EQ(m.method, "-lh0-") << m.path;
        }
    }

    for (const char* threads : {"2", "3", "8"}) {
        ASSERT_EQ(run_threads(w, with(form_options(form), {add, "again", "tree"}), threads).exit_code, 0);
        EXPECT_TRUE(read_file(w.at("again.lzh")) == archive) << threads << " threads give another archive";
        fs::remove(w.at("again.lzh"));
    }

    const std::string listing = list_test_and_extract(w, form.text_mode);
    for (const Shape& s : files) EXPECT_NE(listing.find(s.name), std::string::npos) << s.name;
    const std::string elsewhere = w.scratch / "elsewhere";
    for (const Shape& s : files) EXPECT_TRUE(read_file(elsewhere + "/tree/" + s.name) == s.data) << s.name;
    RunResult p = w.run({form.text_mode ? "ptq" : "pq", "arc", "tree/chunk-and-one"});
    EXPECT_EQ(p.exit_code, 0) << p.err;
    EXPECT_TRUE(to_bytes(p.out) == words(CHUNK + 1, 33));
}

INSTANTIATE_TEST_SUITE_P(Forms, GeneratedShapes, ::testing::ValuesIn(FORMS),
                         [](const ::testing::TestParamInfo<Form>& info) { return label(info.param); });

// The corpus as one tree in each method, at the default effort and at both ends of the
// scale: every file comes back through x and p, every member passes t and the plain decoder.
const Form CORPUS_FORMS[] = {
    {"lh5", 2, 6, false}, {"lh6", 1, 6, false}, {"lh7", 1, 6, false}, {"lh7", 0, 1, false}, {"lh7", 2, 9, false},
};

class CorpusTree : public ::testing::TestWithParam<Form> {};

TEST_P(CorpusTree, ComesBackWhole) {
    if (corpus_files().empty()) GTEST_SKIP() << CORPUS_MISSING;
    const Form& form = GetParam();
    Workspace w;
    std::map<std::string, Bytes> expected;
    std::vector<std::string> names;
    for (const std::string& path : corpus_files()) {
        std::string name = "corpus" + path.substr(corpus_dir().size());
        Bytes data = read_file(path);
        fs::create_directories(fs::path(w.at(name)).parent_path());
        w.file(name, data);
        expected[name] = data;
        names.push_back(name);
    }
    RunResult made = w.run(with(form_options(form), {"aq", "arc", "corpus"}));
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const Bytes archive = read_file(w.at("arc.lzh"));
    // Nearly every corpus file compresses (a JPEG image, say, may not).
    EXPECT_GE(expect_sound_members(archive, expected, method_id(form), form.level, {}) * 10, expected.size() * 8);

    list_test_and_extract(w, false);
    const std::string elsewhere = w.scratch / "elsewhere";
    for (const std::string& name : names) {
        EXPECT_TRUE(read_file(elsewhere + "/" + name) == expected[name]) << name;
        RunResult p = w.run({"pq", "arc", name});
        EXPECT_TRUE(to_bytes(p.out) == expected[name]) << name;
    }
    // All threads against one.
    RunResult one = run_threads(w, with(form_options(form), {"aq", "single", "corpus"}), "1");
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_TRUE(read_file(w.at("single.lzh")) == archive) << "one thread gives another archive";
}

INSTANTIATE_TEST_SUITE_P(Forms, CorpusTree, ::testing::ValuesIn(CORPUS_FORMS),
                         [](const ::testing::TestParamInfo<Form>& info) { return label(info.param); });

}  // namespace
