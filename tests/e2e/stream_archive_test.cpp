// The archive "-": read from standard input (a pipe, never seeking) by l, v, t, x, e and p,
// written to standard output by a and c, with every message on standard error.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "extract_fixtures.h"
#include "fault_harness.h"
#include "test_data.h"

using namespace extract_fixtures;
using fault::run_under_strace;
using fault::strace_works;
using fault::StraceRun;
using fault::traced_calls;

namespace {

// Files that compress (decoded ahead by the workers), one that does not (stored) and a few
// small ones, archived by the program itself.
struct StreamFixture {
    Workspace w;
    StreamFixture() {
        ::mkdir(w.at("in").c_str(), 0777);
        ::mkdir(w.at("in/sub").c_str(), 0777);
        write_file(w.at("in/words.txt"), words(300000, 3));
        write_file(w.at("in/noise.bin"), noise(70000, 4));
        write_file(w.at("in/sub/more.txt"), words(40000, 5));
        write_file(w.at("in/sub/small.txt"), std::string("small\n"));
        write_file(w.at("in/tiny.txt"), std::string("t"));
        RunResult a = w.run({"aq", "a.lzh", "in"});
        EXPECT_EQ(a.exit_code, 0) << a.err;
        archive = to_string(read_file(w.at("a.lzh")));
    }
    std::string archive;
    RunResult piped(const std::vector<std::string>& args, const std::string& threads = "4") const {
        RunOptions options;
        options.directory = w.work;
        options.stdin_data = archive;
        options.env = {"PEMRIX_THREADS=" + threads};
        return run_pemrix(args, options);
    }
};

TEST(StreamArchive, CommandsReadTheArchiveFromAPipe) {
    StreamFixture f;
    struct Case {
        std::vector<std::string> words;  // the letters, then the file arguments
    };
    const Case cases[] = {
        {{"vq"}}, {{"lq", "in/sub"}}, {{"t"}}, {{"t", "**.txt"}}, {{"pq", "in/sub/*", "in/tiny.txt"}}, {{"p", "in/words.txt"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> from_file = c.words;
        from_file.insert(from_file.begin() + 1, "a.lzh");
        std::vector<std::string> from_pipe = c.words;
        from_pipe.insert(from_pipe.begin() + 1, "-");
        RunResult expected = f.w.run(from_file);
        ASSERT_EQ(expected.exit_code, 0) << c.words[0] << expected.err;
        for (const char* threads : {"1", "4"}) {
            RunResult r = f.piped(from_pipe, threads);
            EXPECT_EQ(r.exit_code, 0) << c.words[0] << " " << threads << r.err;
            EXPECT_EQ(r.out, expected.out) << c.words[0] << " " << threads;
            EXPECT_EQ(r.err, expected.err) << c.words[0] << " " << threads;
        }
    }
    // Named otherwise, standard input is read the same way (it used to fail: "Illegal seek").
    RunResult named = f.piped({"tq", "/dev/stdin"});
    EXPECT_EQ(named.exit_code, 0) << named.err;
}

// An archive cut inside the data of its last member is damaged there, read from a pipe as
// from a file: the member fails its check, the others pass, exit 2 (it used to end the run
// with exit 1 and the bare message "Error: -", since the walk tried to seek past the cut).
TEST(StreamArchive, AnArchiveCutInsideItsLastMemberIsDamagedThere) {
    StreamFixture f;
    std::string cut = f.archive.substr(0, f.archive.size() - 101);
    write_file(f.w.at("cut.lzh"), cut);
    RunResult from_file = f.w.run({"t", "cut.lzh"});
    ASSERT_EQ(from_file.exit_code, 2) << from_file.err;
    ASSERT_NE(from_file.err.find("in\\words.txt - CRC failed"), std::string::npos) << from_file.err;
    const std::string cut_there = "pemrix Warning: - - ends inside the data of its last member\n";
    for (const char* threads : {"1", "4"}) {
        RunOptions options;
        options.directory = f.w.work;
        options.stdin_data = cut;
        options.env = {std::string("PEMRIX_THREADS=") + threads};
        // The listing, which reads no data it lists, says so as well (it ended with exit 0).
        for (const char* letters : {"l", "vq"}) {
            RunResult l = run_pemrix({letters, "-"}, options);
            EXPECT_EQ(l.exit_code, 2) << letters << threads;
            EXPECT_EQ(l.err, cut_there) << letters << threads;
        }
        RunResult t = run_pemrix({"t", "-"}, options);
        EXPECT_EQ(t.exit_code, 2) << threads << t.err;
        EXPECT_EQ(t.out, from_file.out) << threads;
        EXPECT_NE(t.err.find("in\\words.txt - CRC failed"), std::string::npos) << threads << t.err;
        EXPECT_NE(t.err.find(cut_there), std::string::npos) << threads << t.err;

        std::string out = std::string("out") + threads;
        ::mkdir(f.w.at(out).c_str(), 0777);
        RunResult x = run_pemrix({"-C", out, "xq", "-"}, options);
        EXPECT_EQ(x.exit_code, 2) << threads << x.err;
        EXPECT_EQ(read_file(f.w.at(out + "/in/tiny.txt")), read_file(f.w.at("in/tiny.txt"))) << threads;
        EXPECT_FALSE(file_exists(f.w.at(out + "/in/words.txt"))) << threads;
    }
}

TEST(StreamArchive, ExtractFromAPipe) {
    for (const char* threads : {"1", "4"}) {
        StreamFixture f;
        ::mkdir(f.w.at("out").c_str(), 0777);
        RunResult x = f.piped({"-C", "out", "xq", "-"}, threads);
        EXPECT_EQ(x.exit_code, 0) << threads << x.err;
        for (const char* name : {"in/words.txt", "in/noise.bin", "in/sub/more.txt", "in/sub/small.txt", "in/tiny.txt"}) {
            EXPECT_EQ(read_file(f.w.at(std::string("out/") + name)), read_file(f.w.at(name))) << name << " " << threads;
        }
        // Only the selection; the members around it are read over.
        ::mkdir(f.w.at("sel").c_str(), 0777);
        RunResult e = f.piped({"-C", "sel", "eq", "-", "in/sub"}, threads);
        EXPECT_EQ(e.exit_code, 0) << threads << e.err;
        EXPECT_EQ(entries_of(f.w.at("sel/in")), (std::vector<std::string>{"sub"}));
        EXPECT_EQ(read_file(f.w.at("sel/in/sub/more.txt")), read_file(f.w.at("in/sub/more.txt")));

        // Standard input holds the archive, so no question can be answered there: an existing
        // file is kept, and f overwrites it.
        write_file(f.w.at("sel/in/sub/small.txt"), std::string("mine\n"));
        RunResult ask = f.piped({"-C", "sel", "eq", "-", "in/sub/small.txt"}, threads);
        EXPECT_EQ(ask.exit_code, 2);
        EXPECT_EQ(ask.err, "pemrix Error: in\\sub\\small.txt - not overwritten: standard input holds the archive "
                           "(give f or --skip-existing)\n");
        EXPECT_EQ(to_string(read_file(f.w.at("sel/in/sub/small.txt"))), "mine\n");
        RunResult force = f.piped({"-C", "sel", "eqf", "-", "in/sub/small.txt"}, threads);
        EXPECT_EQ(force.exit_code, 0) << force.err;
        EXPECT_EQ(to_string(read_file(f.w.at("sel/in/sub/small.txt"))), "small\n");
    }
}

TEST(StreamArchive, ALargeStoredMemberFromAPipeGoesThroughAScratchFile) {
    Workspace w;
    ::mkdir(w.at("tmp").c_str(), 0777);
    Bytes large = noise((70u << 20) + 5, 9);
    MemberPlan big;
    big.name = "big.bin";
    big.data = large;
    big.crc = crc16(large);
    MemberPlan bad = stored_member("bad.txt", "damaged");
    bad.crc ^= 1;
    Bytes archive = archive_bytes({bad, big, stored_member("z.txt", "last")});
    RunOptions options;
    options.directory = w.work;
    options.stdin_data = to_string(archive);
    options.env = {"PEMRIX_THREADS=1", "TMP=" + w.at("tmp")};
    RunResult x = run_pemrix({"xq", "-"}, options);
    EXPECT_EQ(x.exit_code, 2);
    EXPECT_NE(x.err.find("bad.txt - CRC failed"), std::string::npos) << x.err;
    EXPECT_TRUE(read_file(w.at("big.bin")) == large);
    EXPECT_EQ(to_string(read_file(w.at("z.txt"))), "last");
    EXPECT_TRUE(entries_of(w.at("tmp")).empty());

    // An archive cut off inside a member's data: reported, the run ends.
    archive.resize(archive.size() - 1000);
    options.stdin_data = to_string(archive);
    RunResult cut = run_pemrix({"tq", "-"}, options);
    EXPECT_NE(cut.exit_code, 0);
    EXPECT_NE(cut.err.find("big.bin"), std::string::npos) << cut.err;
}

TEST(StreamArchive, AddAndCreateWriteTheArchiveToStandardOutput) {
    StreamFixture f;
    for (const char* letters : {"a", "c"}) {
        RunResult r = f.w.run({letters, "-", "in"});
        EXPECT_EQ(r.exit_code, 0) << letters << r.err;
        // The same bytes as the archive made under a name; the progress lines went to
        // standard error.
        EXPECT_TRUE(r.out == f.archive) << letters;
        EXPECT_NE(r.err.find("in\\words.txt - Frozen"), std::string::npos) << r.err;
        EXPECT_EQ(entries_of(f.w.work), (std::vector<std::string>{"a.lzh", "in"}));
    }
    // Under n nothing is written at all.
    RunResult n = f.w.run({"an", "-", "in/tiny.txt"});
    EXPECT_EQ(n.exit_code, 0) << n.err;
    EXPECT_EQ(n.out, "");
    EXPECT_EQ(n.err, "APPEND in/tiny.txt\n");

    // A command that needs an archive to read or erases what it archived refuses "-".
    for (const char* letters : {"u", "f", "m", "d"}) {
        RunResult r = f.w.run({letters, "-", "in/tiny.txt"});
        EXPECT_EQ(r.exit_code, 1) << letters;
        EXPECT_EQ(r.out, "") << letters;
        EXPECT_EQ(r.err, "pemrix Error: the archive - (standard output) is written by a and c only\n") << letters;
    }
    EXPECT_TRUE(file_exists(f.w.at("in/tiny.txt")));

    // Converting needs an archive of a name: "-" is not taken for a file named "-" (nor
    // completed to "-.lzh"), however the method is given.
    write_file(f.w.at("-"), f.archive);
    for (const auto& line : std::vector<std::vector<std::string>>{{"--method=lh5", "c", "-"},
                                                                  {"--method=lh0", "cq", "-"}}) {
        RunOptions piped;
        piped.directory = f.w.work;
        piped.stdin_data = f.archive;
        RunResult r = run_pemrix(line, piped);
        EXPECT_EQ(r.exit_code, 1) << line[0];
        EXPECT_EQ(r.out, "") << line[0];
        EXPECT_EQ(r.err, "pemrix Error: the archive - cannot be converted: name the archive's file\n") << line[0];
    }
    EXPECT_TRUE(to_string(read_file(f.w.at("-"))) == f.archive);
    EXPECT_FALSE(file_exists(f.w.at("-.lzh")));
    EXPECT_FALSE(file_exists(f.w.at("-.bak")));
    ::unlink(f.w.at("-").c_str());

    // An archive is not written to a terminal.
    RunOptions terminal;
    terminal.directory = f.w.work;
    terminal.stdout_terminal = true;
    RunResult t = run_pemrix({"a", "-", "in/tiny.txt"}, terminal);
    EXPECT_EQ(t.exit_code, 1);
    EXPECT_EQ(t.out, "");
    EXPECT_NE(t.err.find("standard output is a terminal"), std::string::npos) << t.err;
}

void close_standard_input() {
    ::close(0);
}

// A closed standard input as the archive: its first read fails, and the walk reports why.
// Under t the null device, opened after it, takes its handle, and the report is plain.
TEST(StreamArchive, AClosedStandardInputIsReportedWithItsReason) {
    Workspace w;
    struct Case { const char* letters; const char* message; };
    const Case cases[] = {
        {"l", "pemrix -: Bad file descriptor\n"}, {"v", "pemrix -: Bad file descriptor\n"},
        {"x", "pemrix -: Bad file descriptor\n"}, {"p", "pemrix -: Bad file descriptor\n"},
        {"t", "pemrix Error: -\n"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        options.directory = w.work;
        options.before_exec = close_standard_input;
        RunResult r = run_pemrix({c.letters, "-"}, options);
        EXPECT_EQ(r.exit_code, 1) << c.letters;
        EXPECT_EQ(r.err, c.message) << c.letters;
    }
}

// A piped archive whose first read fails (EIO injected into the first read of standard
// input): the report names that read's reason, for every command, not a reason left over
// from looking at the pipe's position ("Illegal seek"). Skipped where strace is missing.
TEST(StreamArchive, APipeWhoseFirstReadFailsIsReportedWithThatReadsReason) {
    if (!strace_works()) GTEST_SKIP() << "strace is not available here";
    StreamFixture f;
    write_file(f.w.at("piped.lzh"), f.archive);
    const std::string reads = "-E PEMRIX_THREADS=1 -e trace=read";
    for (const char* letters : {"l", "v", "t", "x", "e", "p"}) {
        SCOPED_TRACE(letters);
        const std::string sound_dir = f.w.at(std::string("sound-") + letters);
        const std::string failed_dir = f.w.at(std::string("failed-") + letters);
        ::mkdir(sound_dir.c_str(), 0777);
        ::mkdir(failed_dir.c_str(), 0777);
        // Which read is standard input's first: the loader's reads come before it.
        StraceRun sound = run_under_strace(sound_dir, f.w.work, f.w.scratch.path, {letters, "-"}, reads, f.w.at("piped.lzh"));
        ASSERT_EQ(sound.exit_code, 0) << sound.err;
        std::vector<std::string> calls = traced_calls(sound.trace, "read");
        size_t first = 0;
        while (first < calls.size() && calls[first].find("read(0,") == std::string::npos) ++first;
        ASSERT_LT(first, calls.size()) << sound.trace;
        StraceRun failed = run_under_strace(failed_dir, f.w.work, f.w.scratch.path, {letters, "-"},
                                            reads + " -e inject=read:error=EIO:when=" + std::to_string(first + 1),
                                            f.w.at("piped.lzh"));
        EXPECT_EQ(failed.exit_code, 1);
        EXPECT_EQ(failed.err, std::string(PEMRIX_BINARY) + " -: Input/output error\n");
        EXPECT_TRUE(entries_of(failed_dir).empty());
    }
}

}  // namespace
