// add_file on its own: a file whose size differs from the size it had when it was looked
// up (it grew or shrank meanwhile) still becomes a member whose header agrees with its data;
// a file whose read fails, in either pass, becomes no member at all.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "archive_builder.h"
#include "base/messages.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "commands/add_file.h"
#include "format/header.h"
#include "platform/host.h"
#include "test_support.h"

using namespace testing_support;

namespace {

// The next byte is picked by the length so far, so the text repeats every 44 bytes; such input is
// expected to end up as "-lh1-".
Bytes compressible(size_t size) {
    Bytes out;
    const char* text = "member header window tree data code archive\n";
    while (out.size() < size) out.push_back((uint8_t)text[out.size() % std::strlen(text)]);
    return out;
}

// The seed is fixed, so every run gets the same bytes, and the unsigned state wraps at 32 bits.
Bytes incompressible(size_t size) {
    Bytes out(size);
    uint32_t state = 12345;
    for (auto& b : out) {
        state = state * 1103515245u + 12345u;
        // Bits 23 to 30 are taken because the low bits of such a generator repeat after a few
        // steps (bit 0 merely alternates), which would give a compressor something to find.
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
    // Each method is tried with a looked-up size that is right, too small and too large. The empty
    // file must still give a member: 42 bytes of header, "-lh0-" and both sizes 0.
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
        reset_settings();
        settings_for_parsing().quiet = 1;
        std::string temp = scratch / "temp";
        write_file(scratch / "source", c.content);
        FILE* source = std::fopen((scratch / "source").c_str(), "rb");
        FILE* archive = std::fopen((scratch / "temp").c_str(), "w+b");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(archive, nullptr);
        FileStatus status{};
        ASSERT_EQ(file_status((scratch / "source").c_str(), &status), 1);
        // The real status is taken first and its size alone replaced, so the header starts from
        // the stale size while the stream holds the content: in "frozen, grew" it says 20000 and
        // 50000 bytes are read.
        status.size = c.looked_up_size;
        EntryHeader header{};
        build_header("source", &status, &header);
        add_file(source, archive, temp.c_str(), &header, settings.text_mode != 0);
        std::fclose(source);
        // Taken before the close and compared with the file's size after it: bytes left over
        // behind the member, as from a longer attempt at packing, would make the file longer than
        // this position.
        long end = std::ftell(archive);
        std::fclose(archive);

        Bytes written = read_file(scratch / "temp");
        ASSERT_EQ((long)written.size(), end) << c.label << ": the stream stands at the member's end";
        // The header of the name "source": 6 name bytes and 36 more.
        const size_t header_size = 6 + 36;
        ASSERT_GE(written.size(), header_size) << c.label;
        // Offsets in the header: the method at 2 (five characters), the packed size at 7, the
        // original size at 11. The sizes are copied as they lie, which takes a little-endian host.
        std::string method(written.begin() + 2, written.begin() + 7);
        int32_t packed, original;
        std::memcpy(&packed, written.data() + 7, 4);
        std::memcpy(&original, written.data() + 11, 4);
        // The name begins at 22, so with its 6 letters the CRC lies at 28 and 29, low byte first.
        uint16_t crc = (uint16_t)(written[22 + 6] | written[23 + 6] << 8);  // name "source"
        EXPECT_EQ(method, c.method) << c.label;
        EXPECT_EQ(original, (int32_t)c.content.size()) << c.label;
        // For "stored, grew" this is 30042 - 42 = 30000, the size read and not the 10000 looked
        // up.
        EXPECT_EQ((size_t)packed, written.size() - header_size) << c.label << ": the data ends the file";
        EXPECT_EQ(crc, crc16(c.content)) << c.label;
        if (method == "-lh1-") {
            FILE* in = std::fopen((scratch / "temp").c_str(), "rb");
            FILE* out = std::fopen((scratch / "decoded").c_str(), "wb");
            std::fseek(in, (long)header_size, SEEK_SET);
            // Packed bytes cannot be compared with the content directly, so they are decoded with
            // the sizes from the header; both the decoder's CRC and its output must agree.
            EXPECT_EQ(melt_lh1(MemberData{in, packed, original, "source", settings.text_mode != 0}, out).crc, crc) << c.label;
            std::fclose(in);
            std::fclose(out);
            EXPECT_TRUE(read_file(scratch / "decoded") == c.content) << c.label;
        } else {
            EXPECT_TRUE(Bytes(written.begin() + (long)header_size, written.end()) == c.content) << c.label;
        }
    }
}

// A source over bytes in memory whose read number fail_at (counted from 1) fails with EIO.
struct FailingSource {
    Bytes data;
    long position = 0;
    int reads = 0;
    // Reads are counted before the comparison, so 0 matches none and the source works without
    // failure.
    int fail_at = 0;
    int reads_before_rewind = -1;  // the reads of the first pass, once the store rewinds
};

// Counts the stream's refills of its buffer, not the caller's freads. The failure happens once and
// leaves position alone: a caller that ignored it would get the same bytes from the next read.
ssize_t failing_read(void* cookie, char* buffer, size_t size) {
    FailingSource* source = static_cast<FailingSource*>(cookie);
    if (++source->reads == source->fail_at) {
        errno = EIO;
        return -1;
    }
    // Needs a position no further than the end, since the subtraction is unsigned. At the end it
    // gives 0, and a count of 0 tells the stream that the file is over.
    size_t left = source->data.size() - (size_t)source->position;
    size_t count = size < left ? size : left;
    std::memcpy(buffer, source->data.data() + source->position, count);
    source->position += (long)count;
    return (ssize_t)count;
}

int failing_seek(void* cookie, off64_t* offset, int whence) {
    FailingSource* source = static_cast<FailingSource*>(cookie);
    long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? source->position : (long)source->data.size();
    source->position = base + (long)*offset;
    // Notes the first return to the start after some read. A seek to 0 before any read does not
    // count, and a later rewind does not overwrite the number.
    if (source->position == 0 && source->reads > 0 && source->reads_before_rewind < 0) {
        source->reads_before_rewind = source->reads;
    }
    *offset = source->position;
    return 0;
}

// The stream keeps a pointer to state, which must therefore outlive it; there is no close
// callback, so fclose leaves state readable for the checks.
FILE* open_failing(FailingSource* state) {
    return fopencookie(state, "rb", cookie_io_functions_t{failing_read, nullptr, failing_seek, nullptr});
}

TEST(AddFile, AReadErrorInEitherPassWritesNoMemberAndSaysWhy) {
    struct Case {
        std::string label;
        Bytes content;
        int fail_at;           // in the first pass
        int second_pass_read;  // or, when above 0, this read of the second pass
    };
    const std::vector<Case> cases = {
        {"first read of a compressible file", compressible(50000), 1, 0},
        {"sixth read of a compressible file", compressible(240175), 6, 0},
        {"first pass of an incompressible file", incompressible(30000), 3, 0},
        {"second pass of an incompressible file", incompressible(30000), 0, 2},
    };
    ScratchDir scratch;
    for (const Case& c : cases) {
        reset_settings();
        // Clears the mark of the case before, which would otherwise satisfy the check of
        // problem_reported at the end.
        forget_problems();
        settings_for_parsing().quiet = 1;
        std::string temp = scratch / "temp";
        FileStatus status{};
        status.size = (int64_t)c.content.size();
        // There is no file on disk to look up, so the status is made by hand: a regular file with
        // mode 644.
        status.mode = 0100644;
        EntryHeader header{};
        build_header("source", &status, &header);
        int fail_at = c.fail_at;
        if (c.second_pass_read > 0) {
            // A run without failure counts the reads of the first pass.
            FailingSource probe{c.content};
            FILE* source = open_failing(&probe);
            FILE* archive = std::tmpfile();
            // The trial run works on a copy, so that the real run starts from the header as it was
            // built.
            EntryHeader copy = header;
            ASSERT_TRUE(add_file(source, archive, temp.c_str(), &copy, settings.text_mode != 0)) << c.label;
            std::fclose(source);
            std::fclose(archive);
            ASSERT_GT(probe.reads_before_rewind, 0) << c.label << ": stored, so read twice";
            // The reads of both passes are counted in one row: had the first pass taken 9, read 11
            // would be the second of the second pass.
            fail_at = probe.reads_before_rewind + c.second_pass_read;
        }
        FailingSource state{c.content, 0, 0, fail_at};
        FILE* source = open_failing(&state);
        FILE* archive = std::fopen((scratch / "temp").c_str(), "w+b");
        ASSERT_NE(source, nullptr);
        ASSERT_NE(archive, nullptr);
        // Four bytes stand in front of the member, so after the failure both the stream's position
        // and the file's size must be 4 again.
        std::fputs("kept", archive);  // the members before it stay
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(add_file(source, archive, temp.c_str(), &header, settings.text_mode != 0)) << c.label;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "pemrix source - not archived, read failed: Input/output error\n") << c.label;
        // Without this a case whose failing read lies beyond the last one made would not test what
        // its label says.
        EXPECT_GE(state.reads, fail_at) << c.label << ": the failing read was reached";
        EXPECT_EQ(std::ftell(archive), 4) << c.label;
        std::fclose(source);
        std::fclose(archive);
        Bytes written = read_file(scratch / "temp");
        // The position alone is not enough: a stream can be set back to 4 while the bytes written
        // behind it stay in the file.
        EXPECT_EQ(written.size(), 4u) << c.label << ": nothing of the member is left";
        EXPECT_TRUE(problem_reported()) << c.label;
    }
}

}  // namespace
