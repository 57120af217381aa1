// The message family: the plain form, the form after a failed system call, the mark that
// turns the exit status into 2, and names escaped on a terminal.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"

namespace {

class Messages : public ::testing::Test {
protected:
    void SetUp() override { reset_settings(); }
    void TearDown() override { reset_settings(); }
};

TEST_F(Messages, PlainFormOrSystemErrorForm) {
    struct Case { int cause; bool as_warning; const char* kind; const char* text; const char* line; };
    const Case cases[] = {
        {NO_CAUSE, false, "Error:", "CRC failed\a", "pemrix Error: CRC failed\a\n"},
        {NO_CAUSE, true, "", "Checksum error (Moxlo file?)\a", "pemrix Warning: Checksum error (Moxlo file?)\a\n"},
        {NO_CAUSE, false, "Making Directory", "sub\\dir", "pemrix Making Directory sub\\dir\n"},
        {NO_CAUSE, false, "Error:", "", "pemrix Error: \n"},
        {ENOENT, false, "Error:", "arc.lzh", "pemrix arc.lzh: No such file or directory\n"},
        {ENOSPC, true, "", "lh123456", "pemrix lh123456: No space left on device\n"},
        {EACCES, false, "Error:", "", "pemrix Permission denied\n"},
    };
    for (const Case& c : cases) {
        ::testing::internal::CaptureStderr();
        if (c.as_warning) warning(c.text, c.cause);
        else show_message(c.kind, c.text, c.cause);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line) << c.text;
    }
    // The caller's errno is no cause: only the one passed counts.
    errno = ENOENT;
    ::testing::internal::CaptureStderr();
    show_message("Error:", "a.txt", NO_CAUSE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "pemrix Error: a.txt\n");
    settings_for_parsing().program_name = "./bin/arc";
    ::testing::internal::CaptureStderr();
    warning("x", NO_CAUSE);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "./bin/arc Warning: x\n");
}

TEST_F(Messages, ErrorsAndWarningsMarkTheRunForExitTwoNoticesDoNot) {
    struct Case { const char* what; void (*show)(); bool problem; };
    const Case cases[] = {
        {"error", [] { show_message("Error:", "CRC failed\a", NO_CAUSE); }, true},
        {"error with a system reason", [] { show_message("Error:", "a.txt", ENOENT); }, true},
        {"warning", [] { warning("Unknown header (Moxlo file ?)", NO_CAUSE); }, true},
        {"refused name", [] { report_refused("..\\f", " - Unsafe path, skipped"); }, true},
        {"directory made", [] { show_notice("Making Directory", "sub", NO_CAUSE); }, false},
    };
    for (const Case& c : cases) {
        reset_settings();
        forget_problems();
        ::testing::internal::CaptureStderr();
        c.show();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(problem_reported(), c.problem) << c.what;
    }
}

}  // namespace

namespace {

TEST(ShownName, ControlCharactersAreEscapedOnATerminalOnly) {
    struct Case { const char* name; const char* on_terminal; };
    const Case cases[] = {
        {"plain\\name.txt", "plain\\name.txt"},
        {"a\x1b[2Jb", "a\\033[2Jb"},
        {"bell\a", "bell\\007"},
        {"cr\rlf\n", "cr\\015lf\\012"},
        {"del\x7f", "del\\177"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},  // bytes above 0x7F are left to the terminal
        {"csi\xc2\x9b" "2J", "csi\\302\\2332J"},         // but not the C1 controls in UTF-8
        {"nel\xc2\x85", "nel\\302\\205"},
        {"nbsp\xc2\xa0.", "nbsp\xc2\xa0."},
        {"cut\xc2", "cut\xc2"},
        // A name that is not UTF-8 (kept as the archive has it): every byte 0x80 to 0x9F
        // could be a C1 control to an 8-bit terminal, the CSI 0x9B among them.
        {"raw\x9b" "2J", "raw\\2332J"},
        {"latin\xe9\x85\x9f\xa0\xff", "latin\xe9\\205\\237\xa0\xff"},
        {"sjis\x83\x5c", "sjis\\203\x5c"},
        {"\xc2\x9b\xe9", "\xc2\\233\xe9"},
        // Sequences UTF-8 does not allow make a name that is not UTF-8.
        {"overlong\xc0\x9b", "overlong\xc0\\233"},
        {"surrogate\xed\xa0\x80", "surrogate\xed\xa0\\200"},
        {"beyond\xf4\x90\x80\x80", "beyond\xf4\\220\\200\\200"},
        {"valid\xf0\x9f\x98\x80", "valid\xf0\x9f\x98\x80"},
        {"valid\xe2\x80\x9b", "valid\xe2\x80\x9b"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown_name(c.name, true), c.on_terminal) << c.on_terminal;
        EXPECT_EQ(shown_name(c.name, false), c.name) << c.on_terminal;
    }
}

// On a terminal a name inside a message is escaped; the bell that ends the vocabulary's own
// texts still rings.
TEST(ShownName, MessagesEscapeNamesButKeepTheirOwnBell) {
    reset_settings();
    settings_for_parsing().stderr_terminal = 1;
    struct Case { const char* text; const char* line; };
    const Case cases[] = {
        {"x\x1b[2J - Unsafe path, skipped", "pemrix Error: x\\033[2J - Unsafe path, skipped\n"},
        {"b\a.txt - CRC failed\a", "pemrix Error: b\\007.txt - CRC failed\a\n"},
        {"ends in a bell\a", "pemrix Error: ends in a bell\\007\n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStderr();
        show_message("Error:", c.text, NO_CAUSE);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
    reset_settings();
}

}  // namespace
