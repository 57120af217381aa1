// The command line as a user types it: usage text, command and option letters, exit codes.
#include <gtest/gtest.h>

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

TEST(CommandLine, UsageTextForMissingOrUnknownCommand) {
    ScratchDir dir;
    const std::vector<std::vector<std::string>> cases = {{}, {"a"}, {"-a", "x.lzh"}, {"b", "x.lzh"}, {"", "x.lzh"},
                                                         {"9", "x.lzh"}};
    for (const auto& args : cases) {
        RunResult r = run_pemrix(args, {dir.path});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, std::string("\nPemrix for Linux Version 1.03\n\n") + USAGE_TAIL);
        EXPECT_EQ(r.err, "");
    }
}

TEST(CommandLine, UnknownOptionLetterIsReportedAsTyped) {
    ScratchDir dir;
    struct Case { const char* letters; const char* message; };
    for (Case c : {Case{"ak", "unknown option 'k'.\n"}, Case{"aK", "unknown option 'K'.\n"},
                   Case{"lq7", "unknown option '7'.\n"}}) {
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
