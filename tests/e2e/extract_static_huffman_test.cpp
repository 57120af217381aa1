// Members of "-lh4-" to "-lh7-" in headers of every level through l, v, t, x and p: exact
// data, and damaged data reported as a CRC failure without writing past the member.
#include <gtest/gtest.h>

#include <iterator>

#include "extract_fixtures.h"
#include "json_reader.h"
#include "level_headers.h"
#include "static_huffman_writer.h"
#include "test_data.h"

using namespace extract_fixtures;

namespace {

// Packs generated data with a test-only coder, wraps it in archive members and runs the program on
// the result, comparing what comes back with the input. The first test puts one member per method
// into a single archive for each header level from 0 to 2 and sends it through list, test, extract
// and print. The second damages the packed bytes of one level 2 member and puts an intact one
// behind it, so it checks both the failure report and that the next member is still reached. The
// order of this table is also the order of the members and of the expected listing.
const char* const METHODS[] = {"-lh4-", "-lh5-", "-lh6-", "-lh7-"};

// A member of the method at the level: data coded by the test-only writer.
Bytes member_of(int level, const std::string& method, const std::string& name, const Bytes& data) {
    Bytes packed = lh_write(method, data);
    if (level == 0) {
        // Level 0 has its own builder; the false leaves the end mark to the caller, so members can
        // be joined.
        MemberPlan m = packed_member(method, name, packed, data);
        return archive_bytes({m}, false);
    }
    LevelMemberPlan m = level_stored_member(level, name, "");
    if (level == 1) {
        // At level 1 only base_name carries the name.
        m.name.clear();
        m.base_name = name;
    }
    m.method = method;
    m.data = packed;
    // Size and CRC describe the unpacked data, while the data field holds the packed bytes.
    m.original_size = (int64_t)data.size();
    m.crc = crc16(data);
    return level_member_bytes(m);
}

Bytes sample(size_t size) {
    Bytes out = words(size / 2, 7);
    // Subtracting the actual length, not size / 2, also covers odd sizes: 5 gives 2 and then 3.
    Bytes tail = noise(size - out.size(), 3, 40);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(ExtractStaticHuffman, EveryMethodAtEveryLevelRoundTrips) {
    const Bytes data = sample(150000);  // several blocks, beyond the largest window
    for (int level = 0; level <= 2; ++level) {
        Workspace w;
        Bytes archive;
        for (const char* method : METHODS) {
            // "-lh4-" without its first character gives "mlh4-"; dropping the last one leaves
            // "mlh4", hence "mlh4.bin" below.
            std::string name = std::string("m") + (method + 1);
            name.pop_back();
            Bytes member = member_of(level, method, name + ".bin", data);
            archive.insert(archive.end(), member.begin(), member.end());
        }
        // One zero byte ends the archive, after the last member only.
        archive.push_back(0);
        write_file(w.at("s.lzh"), archive);
        std::string context = "level " + std::to_string(level);

        RunResult v = w.run({"--json", "v", "s.lzh"});
        EXPECT_EQ(v.exit_code, 0) << context << v.err;
        std::vector<JsonValue> listed;
        std::string problem;
        ASSERT_TRUE(parse_json_lines(v.out, &listed, &problem)) << context << problem;
        // Must stop the test on a mismatch, because the loop indexes METHODS by listing position.
        ASSERT_EQ(listed.size(), std::size(METHODS)) << context << v.out;
        for (size_t i = 0; i < listed.size(); ++i) {
            const JsonValue* method = listed[i].find("method");
            EXPECT_TRUE(method != nullptr && method->text == METHODS[i]) << context << v.out;
        }

        RunResult t = w.run({"tq", "s.lzh"});
        EXPECT_EQ(t.exit_code, 0) << context << t.err;
        EXPECT_EQ(t.err, "") << context;

        RunResult x = w.run({"xq", "s.lzh"});
        EXPECT_EQ(x.exit_code, 0) << context << x.err;
        for (const char* name : {"mlh4.bin", "mlh5.bin", "mlh6.bin", "mlh7.bin"}) {
            EXPECT_TRUE(read_file(w.at(name)) == data) << context << " " << name;
        }
        RunResult p = w.run({"pq", "s.lzh", "mlh7.bin"});
        EXPECT_EQ(p.exit_code, 0) << context;
        EXPECT_TRUE(to_bytes(p.out) == data) << context;
    }
}

TEST(ExtractStaticHuffman, DamagedDataIsACrcFailureBoundedByTheMember) {
    const Bytes data = sample(20000);
    Bytes good = member_of(2, "-lh5-", "good.txt", to_bytes("after the damaged member\n"));
    // An apply function edits the whole member in place from data_at, the offset of its packed
    // data, and must keep the length.
    struct Damage { const char* what; std::function<void(Bytes&, size_t)> apply; };
    const Damage damages[] = {
        {"a block count of 0", [](Bytes& m, size_t data_at) { m[data_at] = 0, m[data_at + 1] = 0; }},
        {"flipped bits in the codes", [](Bytes& m, size_t data_at) {
             // Changes 36 bytes and leaves the first four of the packed data as they were.
             for (size_t i = data_at + 4; i < data_at + 40; ++i) m[i] ^= 0x5A;
         }},
        {"data zeroed after its first third", [](Bytes& m, size_t data_at) {
             // With 9000 packed bytes, zeroes start at offset 3000 of the data.
             for (size_t i = data_at + (m.size() - data_at) / 3; i < m.size(); ++i) m[i] = 0;
         }},
    };
    for (const Damage& d : damages) {
        LevelMemberPlan lh5_member = level_stored_member(2, "bad.bin", "");
        lh5_member.method = "-lh5-";
        lh5_member.data = lh_write("-lh5-", data);
        lh5_member.original_size = (int64_t)data.size();
        lh5_member.crc = crc16(data);
        Bytes bad = level_member_bytes(lh5_member);
        // The packed data stands last in the member, so its start is counted back from the end.
        size_t data_at = bad.size() - lh5_member.data.size();
        // Done before the intact member is appended, since m.size() has to mean the end of this
        // member alone.
        d.apply(bad, data_at);
        Bytes archive = bad;
        archive.insert(archive.end(), good.begin(), good.end());
        archive.push_back(0);
        Workspace w;
        write_file(w.at("d.lzh"), archive);
        RunResult t = w.run({"tq", "d.lzh"});
        EXPECT_EQ(t.exit_code, 2) << d.what << t.err;
        EXPECT_NE(t.err.find("CRC failed"), std::string::npos) << d.what << t.err;
        RunResult x = w.run({"xq", "d.lzh", "bad.bin"});
        EXPECT_NE(x.exit_code, 0) << d.what;
        EXPECT_LE(read_file(w.at("bad.bin")).size(), data.size()) << d.what;
        RunResult rest = w.run({"xq", "d.lzh", "good.txt"});
        EXPECT_EQ(rest.exit_code, 0) << d.what << rest.err;
        EXPECT_EQ(to_string(read_file(w.at("good.txt"))), "after the damaged member\n") << d.what;
    }
}

}  // namespace
