// The command line as a user types it: usage text, command and option letters, exit codes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

#include "archive_builder.h"
#include "test_support.h"

using namespace testing_support;

namespace {

const char USAGE_TAIL[] =
    "Usage: pemrix {axevlufdmctp}[qnft][p[<pager>]] archive_file [files or directories...]\n"
    "\n"
    "Commands:                    Options:\n"
    "  a   Append                   q   quiet\n"
    "  x,e EXtract                  n   no execute\n"
    "  v,l View/List                f   force (over write at extract)\n"
    "  u   Update                   t   files are TEXT files\n"
    "  f   Freshen                  p[<pager>]  use file pager for p command\n"
    "  d   Delete                               (use less if unspecified)\n"
    "  m   Move\n"
    "  c   re-Construct new archive\n"
    "  t   Test archive\n"
    "  p   Print to STDOUT\n";

const std::string USAGE = std::string("\nPemrix for Linux Version 1.03\n\n") + USAGE_TAIL;

// A dash before a letters word is passed over only when the rest is a whole valid word.
// A word that names no command says what is wrong on standard error before the usage; too
// few words get the usage alone.
TEST(CommandLine, UsageTextForMissingOrUnknownCommand) {
    ScratchDir dir;
    const std::string OPTIONS = " (the option letters are q, n, f, t and p)\n";
    struct Case { std::vector<std::string> args; std::string err; };
    const Case cases[] = {
        {{}, ""},
        {{"a"}, ""},
        {{"-x"}, ""},
        {{"b", "x.lzh"}, "pemrix: unknown command 'b'\n"},
        {{"kq", "x.lzh"}, "pemrix: unknown command 'k'\n"},
        {{"", "x.lzh"}, "pemrix: empty command word\n"},
        {{"9", "x.lzh"}, "pemrix: unknown command '9'\n"},
        {{"-", "x.lzh"}, "pemrix: unknown command '-'\n"},
        {{"-b", "x.lzh"}, "pemrix: unknown command 'b'\n"},
        {{"--x", "x.lzh"}, "pemrix: unknown option '--x'\n"},
        {{"--help-me", "x.lzh"}, "pemrix: unknown option '--help-me'\n"},
        {{"-ak", "x.lzh"}, "pemrix: unknown option 'k' in '-ak'" + OPTIONS},
        // tar's habit: x is the command, f an option (force), v neither.
        {{"-xvf", "x.lzh"}, "pemrix: unknown option 'v' in '-xvf'" + OPTIONS},
        {{"-tvf", "x.lzh"}, "pemrix: unknown option 'v' in '-tvf'" + OPTIONS},
        {{"\x1b[2J", "x.lzh"}, "pemrix: unknown command '\x1b'\n"},
    };
    for (const Case& c : cases) {
        std::string words;
        for (const std::string& a : c.args) words += a + " ";
        RunResult r = run_pemrix(c.args, {dir.path});
        EXPECT_EQ(r.exit_code, 1) << words;
        EXPECT_EQ(r.out, USAGE) << words;
        EXPECT_EQ(r.err, c.err) << words;
    }
    EXPECT_FALSE(file_exists(dir / "x.lzh"));
}

TEST(CommandLine, HelpAndVersionAnswerOnStandardOutput) {
    ScratchDir dir;
    struct Case { std::vector<std::string> args; std::string out; };
    const Case cases[] = {
        {{"--help"}, USAGE},
        {{"-h"}, USAGE},
        {{"--help", "x.lzh", "more"}, USAGE},
        {{"--version"}, "Pemrix 1.03\n"},
    };
    for (const Case& c : cases) {
        RunResult r = run_pemrix(c.args, {dir.path});
        EXPECT_EQ(r.exit_code, 0) << c.args[0];
        EXPECT_EQ(r.err, "") << c.args[0];
        if (c.out != USAGE) {
            EXPECT_EQ(r.out, c.out) << c.args[0];
            continue;
        }
        // The help is the usage text, then one line for each long option, then after an
        // empty line how file arguments select members and what the archive - is.
        const std::string heading = "\nLong options (before the command word):\n";
        ASSERT_EQ(r.out.substr(0, USAGE.size() + heading.size()), USAGE + heading) << c.args[0];
        std::string options = r.out.substr(USAGE.size() + heading.size());
        size_t notes = options.find("\n\n");
        ASSERT_NE(notes, std::string::npos) << options;
        for (const char* documented : {"folder", "shell\npattern", "The archive - is standard"}) {
            EXPECT_NE(options.find(documented, notes), std::string::npos) << documented;
        }
        options.resize(notes + 1);
        for (size_t at = 0; at < options.size(); at = options.find('\n', at) + 1) {
            EXPECT_EQ(options.compare(at, 4, "  --"), 0) << options.substr(at);
        }
        for (const char* documented : {"  --json  "}) EXPECT_NE(options.find(documented), std::string::npos) << options;
    }
}

// A listing or answer that did not reach its file is an error at the end of the run; a reader
// that stopped reading early is not.
TEST(CommandLine, OutputThatCannotBeWrittenIsReportedAReaderThatLeftIsNot) {
    ScratchDir dir;
    std::vector<MemberPlan> members;
    for (int i = 0; i < 2000; ++i) members.push_back(stored_member("member" + std::to_string(i) + ".txt", "data"));
    write_file(dir / "arc.lzh", archive_bytes(members));
    RunOptions full{dir.path};
    full.stdout_path = "/dev/full";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--version"}, {"--help"}, {"l", "arc.lzh"}, {"v", "arc.lzh"}}) {
        RunResult r = run_pemrix(args, full);
        EXPECT_EQ(r.exit_code, 2) << args[0];
        EXPECT_NE(r.err.find("pemrix "), std::string::npos) << args[0];
        EXPECT_NE(r.err.find("standard output"), std::string::npos) << args[0] << ": " << r.err;
    }
    // The listing is larger than a pipe holds, so the program is still writing when the
    // reader goes.
    Running run = start_pemrix({"v", "arc.lzh"}, {dir.path});
    ::close(run.out_fd);
    run.out_fd = -1;
    RunResult r = finish(run);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
}

TEST(CommandLine, ADashBeforeTheLettersIsPassedOver) {
    ScratchDir dir;
    write_file(dir / "arc.lzh", archive_bytes({stored_member("a.txt", "A"), stored_member("b.txt", "B")}));
    struct Case { const char* letters; const char* out; };
    for (Case c : {Case{"-pq", "AB"}, Case{"-Pq", "AB"}, Case{"pq", "AB"}}) {
        RunResult r = run_pemrix({c.letters, "arc.lzh"}, {dir.path});
        EXPECT_EQ(r.exit_code, 0) << c.letters << r.err;
        EXPECT_EQ(r.out, c.out) << c.letters;
    }
    RunResult x = run_pemrix({"-xq", "arc.lzh", "b.txt"}, {dir.path});
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(to_string(read_file(dir / "b.txt")), "B");
    EXPECT_FALSE(file_exists(dir / "a.txt"));
}

TEST(CommandLine, UnknownOptionLetterIsReportedAsTyped) {
    ScratchDir dir;
    struct Case { const char* letters; const char* message; };
    for (Case c : {Case{"ak", "pemrix Error: unknown option 'k'.\n"}, Case{"aK", "pemrix Error: unknown option 'K'.\n"},
                   Case{"lq7", "pemrix Error: unknown option '7'.\n"}}) {
        RunResult r = run_pemrix({c.letters, "x.lzh"}, {dir.path});
        EXPECT_EQ(r.exit_code, 1) << c.letters;
        EXPECT_EQ(r.err, c.message) << c.letters;
        EXPECT_EQ(r.out, "") << c.letters;
    }
}

// A shell expands a wildcard into as many words as there are files; every one of them
// must reach the command, however many there are.
TEST(CommandLine, EveryFileArgumentReachesTheCommand) {
    ScratchDir dir;
    write_file(dir / "arc.lzh", archive_bytes({stored_member("a.txt", "A"), stored_member("m.txt", "M"),
                                               stored_member("z.txt", "Z")}));
    for (int fillers : {40000, 70000}) {
        std::vector<std::string> args = {"pq", "arc.lzh", "z.txt"};
        for (int i = 0; i < fillers; ++i) args.push_back("f" + std::to_string(100000 + i));
        args.push_back("a.txt");
        RunResult r = run_pemrix(args, {dir.path});
        EXPECT_EQ(r.exit_code, 2) << fillers;
        EXPECT_EQ(r.out, "AZ") << fillers;
        // Every filler is reported as named by no member, and only the fillers are.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), fillers);
        EXPECT_EQ(r.err.substr(0, 37), "pemrix f100000: not in the archive\npe") << fillers;
        EXPECT_EQ(r.err.find(".txt"), std::string::npos) << fillers;
    }
}

}  // namespace
