// Member names with control characters: escaped where a terminal shows them (listing,
// progress, messages), unchanged into pipes and files.
#include <gtest/gtest.h>

#include "extract_fixtures.h"

using namespace extract_fixtures;

namespace {

// Runs the program with standard output and standard error on terminals (pseudo
// terminals) and gives what they received.
std::string run_on_terminal(const std::string& directory, const std::vector<std::string>& args) {
    RunOptions options;
    options.directory = directory;
    options.stdout_terminal = true;
    options.stderr_terminal = true;
    RunResult r = run_pemrix(args, options);
    return r.out + r.err + "[exit " + std::to_string(r.exit_code) + "]";
}

TEST(TerminalNames, ControlCharactersInNamesAreEscapedOnATerminalOnly) {
    Workspace w;
    // "-lh1-" members: t shows a progress line for each.
    auto member = [](const char* name) { return packed_member("-lh1-", name, LH1_ABC, to_bytes("abc")); };
    w.archive("arc.lzh", {member("clear\x1b[2J.txt"), member("bell\a.txt"), member("cr\rback.txt"),
                          member("..\\up\x1b[2J.txt"), member("raw\x9b" "2J\xe9.txt")});
    for (const char* letters : {"l", "t", "x"}) {
        SCOPED_TRACE(letters);
        std::string seen = run_on_terminal(w.work, {letters, "arc.lzh"});
        if (letters[0] != 'x') {
            EXPECT_NE(seen.find("clear\\033[2J.txt"), std::string::npos) << seen;
            EXPECT_NE(seen.find("bell\\007.txt"), std::string::npos) << seen;
            EXPECT_NE(seen.find("cr\\015back.txt"), std::string::npos) << seen;
            // Not UTF-8: the single byte 0x9B is a control sequence to an 8-bit terminal.
            EXPECT_NE(seen.find("raw\\2332J\xe9.txt"), std::string::npos) << seen;
        }
        EXPECT_EQ(seen.find('\x9b'), std::string::npos) << "a name started a control sequence";
        if (letters[0] == 'x') {
            EXPECT_NE(seen.find("up\\033[2J.txt - Unsafe path, skipped"), std::string::npos) << seen;
        }
        EXPECT_EQ(seen.find("\x1b[2J"), std::string::npos) << "a name cleared the screen";
        EXPECT_EQ(seen.find('\a'), std::string::npos) << "a name rang the bell";
        EXPECT_EQ(seen.find("cr\rback"), std::string::npos);
    }
    // Into a pipe the bytes are the member's own.
    RunResult listed = w.run({"l", "arc.lzh"});
    EXPECT_NE(listed.out.find("clear\x1b[2J.txt"), std::string::npos);
    EXPECT_NE(listed.out.find("bell\a.txt"), std::string::npos);
    RunResult extracted = w.run({"xq", "arc.lzh"});
    EXPECT_NE(extracted.err.find("..\\up\x1b[2J.txt - Unsafe path"), std::string::npos) << extracted.err;
    EXPECT_EQ(to_string(read_file(w.at("clear\x1b[2J.txt"))), "abc");
}

}  // namespace
