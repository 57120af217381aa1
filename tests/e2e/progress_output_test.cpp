// The progress display as the program writes it: the whole display on a terminal, and on a
// pipe only each member's final line, which a log or a script can read.
#include <gtest/gtest.h>

#include <filesystem>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

const std::string UP = "\x1b[A";
const std::string ERASE = "\x1b[K";
const size_t SIZE = 50000;  // 13 positions of 4096 bytes

std::string repeated(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// The heading, the row of 13 positions, the heading again over itself, the 13 marks, and
// the final line that replaces both.
std::string display(const std::string& name, const std::string& verb, const std::string& final_text) {
    return "\r" + name + " - " + verb + ":\n" + repeated("\xF9", 13) + "\r" + UP + name + " - " + verb + ":\n" +
           repeated("\x03", 13) + "\r" + UP + name + " - " + final_text + "\n" + ERASE;
}

struct Runs {
    std::string add, test, extract;
    int percentage;
};

// Adds text (frozen) and tiny (stored after the attempt), then tests and extracts them.
Runs run_all(bool terminal) {
    Workspace w;
    w.file("text", words(SIZE));
    w.file("tiny", "abc");
    RunOptions o = w.options();
    o.stdout_terminal = terminal;
    Runs runs;
    RunResult a = w.run_with({"a", "arc.lzh", "text", "tiny"}, o);
    EXPECT_EQ(a.exit_code, 0) << a.err;
    runs.add = a.out;
    RunResult t = w.run_with({"t", "arc.lzh"}, o);
    EXPECT_EQ(t.exit_code, 0) << t.err;
    runs.test = t.out;
    std::string out = w.scratch / "out";
    o.directory = out;
    std::filesystem::create_directory(out);
    RunResult x = w.run_with({"x", w.at("arc.lzh")}, o);
    EXPECT_EQ(x.exit_code, 0) << x.err;
    runs.extract = x.out;
    ArchiveRead archive = read_archive(read_file(w.at("arc.lzh")));
    EXPECT_EQ(archive.members.size(), 2u);
    runs.percentage = archive.members.empty() ? -1 : (int)(archive.members[0].packed_size * 100LL / (long long)SIZE);
    return runs;
}

TEST(ProgressOutput, APipeGetsOnlyEachMembersFinalLine) {
    Runs runs = run_all(false);
    EXPECT_EQ(runs.add, "text - Frozen(" + std::to_string(runs.percentage) + "%)\ntiny - Frozen(100%)\n");
    EXPECT_EQ(runs.test, "text - Tested\n2 members tested, no errors\n")
        << "a stored member shows no line of its own but is counted";
    EXPECT_EQ(runs.extract, "text - Melted\n");
    for (const std::string* out : {&runs.add, &runs.test, &runs.extract}) {
        EXPECT_EQ(out->find_first_of("\r\x1b\xF9\x03"), std::string::npos) << *out;
    }
}

TEST(ProgressOutput, ATerminalGetsTheWholeDisplay) {
    Runs runs = run_all(true);
    std::string tiny = "\rtiny - Freezing:\n\xF9\r" + UP + "tiny - Freezing:\n\x03\r" + UP + "tiny - Frozen(100%)\n" + ERASE;
    EXPECT_EQ(runs.add, display("text", "Freezing", "Frozen(" + std::to_string(runs.percentage) + "%)") + tiny);
    EXPECT_EQ(runs.test, display("text", "Testing", "Tested  ") + "2 members tested, no errors\n");
    EXPECT_EQ(runs.extract, display("text", "Melting", "Melted  "));
}

// A member that fails its check: off a terminal it leaves no "Tested" or "Melted" line (a
// script counting those lines counts only the good members), only its error; on a terminal
// its display is drawn as for any other member, and the error follows it.
TEST(ProgressOutput, ADamagedMemberHasAFinalLineOnlyOnATerminal) {
    Workspace w;
    w.file("bad", words(SIZE, 1));
    w.file("good", words(SIZE, 2));
    ASSERT_EQ(w.run({"aq", "arc.lzh", "bad", "good"}).exit_code, 0);
    Bytes archive = read_file(w.at("arc.lzh"));
    const ArchiveMember bad = read_archive(archive).members.at(0);
    ASSERT_EQ(bad.name, "bad");
    archive[bad.data_at + (size_t)bad.packed_size / 2] ^= 0x5A;
    write_file(w.at("arc.lzh"), archive);
    struct Case {
        std::string letters;
        std::string verb;
    };
    for (const Case& c : {Case{"t", "Tested"}, Case{"x", "Melted"}}) {
        for (const char* threads : {"1", "4"}) {
            for (bool terminal : {false, true}) {
                SCOPED_TRACE(c.letters + " with " + threads + (terminal ? " threads on a terminal" : " threads on a pipe"));
                std::string out = w.scratch / ("out" + c.letters + threads + (terminal ? "t" : "p"));
                std::filesystem::create_directory(out);
                RunOptions o = w.options();
                o.directory = out;
                o.stdout_terminal = terminal;
                o.env.push_back(std::string("PEMRIX_THREADS=") + threads);
                RunResult r = w.run_with({c.letters, w.at("arc.lzh")}, o);
                EXPECT_EQ(r.exit_code, 2) << r.err;
                EXPECT_EQ(r.err, "pemrix Error: bad - CRC failed\a\n");
                std::string summary = c.letters == "t" ? "2 members tested, 1 damaged\n" : "";
                if (terminal) {
                    EXPECT_EQ(r.out, display("bad", c.verb == "Tested" ? "Testing" : "Melting", c.verb + "  ") +
                                         display("good", c.verb == "Tested" ? "Testing" : "Melting", c.verb + "  ") +
                                         summary);
                } else {
                    EXPECT_EQ(r.out, "good - " + c.verb + "\n" + summary);
                }
            }
        }
    }
}

// No display where it would mix with what is printed (the data of p) or stand for work
// the user did not ask for (the decoding of a member that a conversion codes again).
TEST(ProgressOutput, PrintedDataAndConvertedMembersDrawOnlyTheirOwnLines) {
    Workspace w;
    Bytes data = words(SIZE, 3);
    w.file("text", data);
    ASSERT_EQ(w.run({"aq", "arc.lzh", "text"}).exit_code, 0);
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("PEMRIX_THREADS=") + threads);
        RunOptions o = w.options();
        o.stdout_terminal = true;
        o.env.push_back(std::string("PEMRIX_THREADS=") + threads);
        RunResult p = w.run_with({"p", "arc.lzh"}, o);
        EXPECT_EQ(p.exit_code, 0) << p.err;
        EXPECT_TRUE(p.out == "::::::::\r\ntext\r\n::::::::\r\n" + std::string(data.begin(), data.end()))
            << p.out.substr(0, 200);
        RunResult c = w.run_with({"--method=lh0", "c", "arc.lzh"}, o);
        EXPECT_EQ(c.exit_code, 0) << c.err;
        EXPECT_EQ(c.out.find("Melt"), std::string::npos) << c.out;
        EXPECT_NE(c.out.find("text - Frozen(100%)"), std::string::npos) << c.out;
    }
}

}  // namespace
