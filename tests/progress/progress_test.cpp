// The progress display: exact bytes of heading, mark row, marks and final lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "../engine/io_streams.h"
#include "base/settings.h"
#include "progress/progress.h"

using io_streams::printed_by;

namespace {

const std::string UP = "\x1b[A";
const std::string ERASE = "\x1b[K";

std::string heading(const std::string& name, const std::string& verb, int positions, const std::string& empty) {
    std::string row;
    for (int i = 0; i < positions; ++i) row += empty;
    return "\r" + name + " - " + verb + ":\n" + row + "\r" + UP + name + " - " + verb + ":\n";
}

std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += piece;
    return s;
}

class Progress : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_settings();
        progress_terminal = 1;  // drawn as on a terminal unless a test decides otherwise
        progress_glyphs = -1;   // decided again on the captured (non-terminal) output
    }
    void TearDown() override { progress_terminal = -1; }
};

struct RowCase {
    int32_t size;
    int positions;
    int32_t block;
};

// A member ticked after every 60 bytes up to its size (a valid member's count ends at it) gets one mark per position; a mark
// is due as soon as the count passes the previous block's end.
TEST_F(Progress, RowAndMarksFollowTheBlockSize) {
    const RowCase cases[] = {
        {1000, 1, 4096}, {4096, 1, 4096}, {4097, 2, 4096}, {319488, 78, 4096}, {319489, 40, 8192},
        {0, 1, 4096}, {2147483647, 78, 27533312},
    };
    for (const RowCase& c : cases) {
        std::string out = printed_by([&] {
            progress_start("f.txt", c.size, "Melting");
            if (c.size < 100000000) {
                for (int32_t count = 0; count < c.size;) {
                    count = count + 60 < c.size ? count + 60 : c.size;
                    progress_tick(count);
                }
            }
        });
        std::string expected = heading("f.txt", "Melting", c.positions, "\xF9");
        if (c.size < 100000000) expected += repeat("\x03", c.size == 0 ? 0 : c.positions);
        EXPECT_EQ(out, expected) << c.size;
        // Where exactly the marks fall: at counts 1, block + 1, 2 * block + 1, ...
        std::string marks = printed_by([&] {
            progress_start("f.txt", c.size, "Melting");
            progress_tick(0);
            progress_tick(1);
            progress_tick(c.block);
            progress_tick(c.block + 1);
            progress_tick(c.block + 1);
            progress_tick(2 * c.block);
        });
        EXPECT_EQ(marks, heading("f.txt", "Melting", c.positions, "\xF9") + "\x03\x03") << c.size;
    }
}

TEST_F(Progress, LargestCountsDoNotOverflowTheMarks) {
    std::string out = printed_by([] {
        progress_start("big", 2147483647, "Testing");
        for (int i = 0; i < 78; ++i) progress_tick(1 + i * 27533312);
        progress_tick(2147483647);
    });
    EXPECT_EQ(out, heading("big", "Testing", 78, "\xF9") + repeat("\x03", 78));
}

TEST_F(Progress, FinalLinesReplaceHeadingAndRow) {
    struct Case {
        int16_t percentage;
        const char* shown;
    };
    for (Case c : {Case{45, "45%"}, Case{100, "100%"}, Case{133, "100%"}, Case{101, "100%"}, Case{0, "0%"}}) {
        std::string out = printed_by([&] { progress_end_freeze("a.c", "Frozen", c.percentage); });
        EXPECT_EQ(out, "\r" + UP + "a.c - Frozen(" + c.shown + ")\n" + ERASE) << c.percentage;
    }
    std::string test_run = printed_by([] {
        progress_start("dir\\x.bin", 0, "Testing");
        progress_end_melt("dir\\x.bin", "Tested  ");
    });
    EXPECT_EQ(test_run, heading("dir\\x.bin", "Testing", 1, "\xF9") + "\r" + UP + "dir\\x.bin - Tested  \n" + ERASE);
}

TEST_F(Progress, QuietPrintsNothing) {
    settings_for_parsing().quiet = 1;
    std::string out = printed_by([] {
        progress_start("f", 5000, "Freezing");
        progress_tick(1);
        progress_tick(5000);
        progress_end_freeze("f", "Frozen", 50);
        progress_start("f", 5000, "Melting");
        progress_end_melt("f", "Melted  ");
    });
    EXPECT_EQ(out, "");
}

TEST_F(Progress, Utf8TerminalGetsTheGlyphs) {
    progress_glyphs = 1;
    std::string out = printed_by([] {
        progress_start("u", 5000, "Melting");
        progress_tick(1);
        progress_tick(4097);
    });
    EXPECT_EQ(out, heading("u", "Melting", 2, "\xE2\x88\x99") + "\xE2\x99\xA5\xE2\x99\xA5");
}

TEST_F(Progress, NonTerminalOutputGetsTheBytes) {
    printed_by([] { progress_start("x", 1, "Melting"); });
    EXPECT_EQ(progress_glyphs, 0);
}

// A pipe or a file gets one plain line per member: no carriage return, cursor sequence or
// mark byte, and no blanks after the verb.
TEST_F(Progress, NonTerminalOutputGetsTheFinalLinesOnly) {
    progress_terminal = -1;  // decided on the captured output, which is no terminal
    std::string out = printed_by([] {
        progress_start("dir\\a.c", 50000, "Freezing");
        for (int32_t count = 1; count <= 50000; count += 60) progress_tick(count);
        progress_end_freeze("dir\\a.c", "Frozen", 48);
        progress_start("b", 3, "Freezing");
        progress_tick(3);
        progress_end_freeze("b", "Frozen", 133);
        progress_start("c", 9000, "Testing");
        progress_tick(1);
        progress_tick(5000);
        progress_end_melt("c", "Tested  ");
        // A decoded member's line waits for its check: a member that failed has none.
        progress_start_melt("d", 0);
        progress_finish_melt("d");
        progress_settle_melt(true);
        progress_start_melt("e", 100);
        progress_finish_melt("e");
        progress_settle_melt(false);
        progress_settle_melt(true);
    });
    EXPECT_EQ(progress_terminal, 0);
    EXPECT_EQ(out, "dir\\a.c - Frozen(48%)\nb - Frozen(100%)\nc - Tested\nd - Melted\n");
}

}  // namespace
