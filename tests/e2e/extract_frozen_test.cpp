// Members compressed by this system's own "-lh1-" encoder come back byte for byte.
#include <gtest/gtest.h>

#include "base/settings.h"
#include "coding/member_coding.h"
#include "extract_fixtures.h"
#include "test_data.h"

using namespace extract_fixtures;

namespace {

// The encoder runs inside the test process, its output is wrapped in an archive, and the program
// then extracts, tests and prints that archive for comparison with the original bytes. Data passes
// through two temporary files because freeze_member works on streams, and the result is labelled
// "-lh1-" whatever its packed size.
MemberPlan frozen_member(const std::string& name, const Bytes& original) {
    FILE* source = std::tmpfile();
    FILE* packed = std::tmpfile();
    if (!original.empty()) std::fwrite(original.data(), 1, original.size(), source);
    std::rewind(source);
    reset_settings();
    settings_for_parsing().quiet = 1;
    int32_t original_size = 0, packed_size = 0;
    uint16_t crc = freeze_member(source, packed, (int32_t)original.size(), &original_size, &packed_size, name.c_str());
    std::fflush(packed);
    // The stream stands at the end of what was just written, so it must go back before fread.
    std::rewind(packed);
    Bytes data((size_t)packed_size);
    if (packed_size > 0) data.resize(std::fread(data.data(), 1, data.size(), packed));
    std::fclose(source);
    std::fclose(packed);
    // The settings are shared across the process, so quiet must not carry over to later code.
    reset_settings();
    MemberPlan m = packed_member("-lh1-", name, data, original);
    // packed_member computes its CRC from the original bytes, which gives an independent check of
    // the encoder's value.
    EXPECT_EQ(crc, m.crc) << name;
    return m;
}

std::vector<std::pair<std::string, Bytes>> inputs() {
    std::vector<std::pair<std::string, Bytes>> files;
    // The start of every test file and corpus file gives the variety; the encoder's own tests
    // take the corpus whole.
    std::vector<std::string> paths = repository_files();
    for (const std::string& path : corpus_files()) paths.push_back(path);
    for (const std::string& path : paths) {
        Bytes data = read_file(path);
        if (data.size() > 32768) data.resize(32768);
        files.push_back({path, data});
    }
    // Text with long matches, and bytes that do not compress.
    std::string text;
    for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i % 97) + " of some repeated text\n";
    files.push_back({"text", to_bytes(text)});
    files.push_back({"noise", noise(70000, 7)});
    files.push_back({"one byte", {0x41}});
    return files;
}

TEST(Frozen, EveryInputExtractsTestsAndPrintsUnchanged) {
    std::vector<std::pair<std::string, Bytes>> files = inputs();
    std::vector<MemberPlan> members;
    for (size_t i = 0; i < files.size(); ++i) {
        // Counting from 100 keeps the names at three digits for up to 900 inputs, so name order
        // matches index order.
        members.push_back(frozen_member("dir\\f" + std::to_string(100 + i), files[i].second));
    }
    Workspace w;
    w.archive("frozen.lzh", members);
    RunResult x = w.run({"xq", "frozen.lzh"});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(x.err, "");
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(read_file(w.at("dir/f" + std::to_string(100 + i))), files[i].second) << files[i].first;
    }
    RunResult t = w.run({"tq", "frozen.lzh"});
    EXPECT_EQ(t.exit_code, 0);
    EXPECT_EQ(t.err, "");
    std::string last = "dir\\f" + std::to_string(100 + files.size() - 1);
    // The last member is asked for first, and f100 in upper case with a slash. Both are found, and
    // the output follows archive order, f100 first.
    RunResult p = w.run({"pq", "frozen.lzh", last, "DIR/F100"});
    Bytes both = files[0].second;
    both.insert(both.end(), files.back().second.begin(), files.back().second.end());
    EXPECT_EQ(to_bytes(p.out), both);
}

}  // namespace
