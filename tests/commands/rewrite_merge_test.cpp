// add_file on its own: a file whose size differs from the size it had when it was looked
// up (it grew or shrank meanwhile) still becomes a member whose header agrees with its data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "archive_builder.h"
#include "commands/rewrite_merge.h"
#include "base/settings.h"
#include "engine/decoder.h"
#include "format/header.h"
#include "platform/host.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// Runs add_file on a real source file with a deliberately wrong looked-up size, then reads the
// finished member back from disk. Two generators supply the content: repeated text that is
// expected to be frozen as -lh1-, and pseudo-random bytes that are expected to be stored as -lh0-.
// The header fields are picked out of the raw bytes and checked against the content, and the data
// is then decoded or compared directly, depending on the method found.
Bytes compressible(size_t size) {
    Bytes out;
    const char* text = "member header window tree data code archive\n";
    while (out.size() < size) out.push_back((uint8_t)text[out.size() % std::strlen(text)]);
    return out;
}

Bytes incompressible(size_t size) {
    Bytes out(size);
    uint32_t state = 12345;
    for (auto& b : out) {
        // The fixed seed gives the same bytes on each run, so the expected method cannot vary. The
        // product wraps at 32 bits, and the byte is taken from bits 23 to 30 because the low bits
        // of such a generator repeat quickly; the first state, 3554416254, gives 167.
        state = state * 1103515245u + 12345u;
        b = (uint8_t)(state >> 23);
    }
    return out;
}

TEST(AddFile, TheMemberAgreesWithTheDataReadWhateverSizeWasLookedUp) {
    struct Case {
        std::string label;
        Bytes content;           // what the file holds when it is read
        int32_t looked_up_size;  // what the status said before
        std::string method;
    };
    const std::vector<Case> cases = {
        {"frozen, as looked up", compressible(50000), 50000, "-lh1-"},
        {"frozen, grew", compressible(50000), 20000, "-lh1-"},
        {"frozen, shrank", compressible(20000), 50000, "-lh1-"},
        {"stored, as looked up", incompressible(30000), 30000, "-lh0-"},
        {"stored, grew", incompressible(30000), 10000, "-lh0-"},
        {"stored, shrank", incompressible(10000), 30000, "-lh0-"},
        {"shrank to nothing", {}, 30000, "-lh0-"},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        // The reset has to come before the settings below, which it would otherwise undo.
        reset_settings();
        settings.quiet = 1;
        std::strcpy(settings.temp_archive_path, (scratch / "temp").c_str());
        write_file(scratch / "source", c.content);
        FILE* source = std::fopen((scratch / "source").c_str(), "rb");
        FILE* archive = std::fopen((scratch / "temp").c_str(), "w+b");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(archive, nullptr);
        FileStatus status{};
        ASSERT_EQ(file_status((scratch / "source").c_str(), &status), 1);
        // Only the size is falsified; the rest of the status stays that of the real file.
        status.size = c.looked_up_size;
        EntryHeader header{};
        build_header("source", &status, &header);
        add_file(source, archive, &header);
        std::fclose(source);
        // Taken before the close, to be compared with the file's length: bytes left behind the
        // member would make the file longer than this position.
        long end = std::ftell(archive);
        std::fclose(archive);

        Bytes written = read_file(scratch / "temp");
        ASSERT_EQ((long)written.size(), end) << c.label << ": the stream stands at the member's end";
        // The header of the name "source": 6 name bytes and 36 more.
        const size_t header_size = 6 + 36;
        ASSERT_GE(written.size(), header_size) << c.label;
        std::string method(written.begin() + 2, written.begin() + 7);
        int32_t packed, original;
        std::memcpy(&packed, written.data() + 7, 4);
        std::memcpy(&original, written.data() + 11, 4);
        // The checksum follows the name, so its offset is 22 plus the 6 name bytes, low byte
        // first.
        uint16_t crc = (uint16_t)(written[22 + 6] | written[23 + 6] << 8);  // name "source"
        EXPECT_EQ(method, c.method) << c.label;
        EXPECT_EQ(original, (int32_t)c.content.size()) << c.label;
        EXPECT_EQ((size_t)packed, written.size() - header_size) << c.label << ": the data ends the file";
        EXPECT_EQ(crc, crc16(c.content)) << c.label;
        if (method == "-lh1-") {
            FILE* in = std::fopen((scratch / "temp").c_str(), "rb");
            FILE* out = std::fopen((scratch / "decoded").c_str(), "wb");
            std::fseek(in, (long)header_size, SEEK_SET);
            EXPECT_EQ(melt_lh1(in, out, original, "source"), crc) << c.label;
            std::fclose(in);
            // Closing flushes the buffered output, without which the read below could miss the end
            // of the data.
            std::fclose(out);
            // Compared inside EXPECT_TRUE so that a mismatch does not print thousands of bytes.
            EXPECT_TRUE(read_file(scratch / "decoded") == c.content) << c.label;
        } else {
            EXPECT_TRUE(Bytes(written.begin() + (long)header_size, written.end()) == c.content) << c.label;
        }
    }
}

}  // namespace
