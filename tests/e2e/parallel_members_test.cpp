// Members compressed on several threads: the archive, the messages and the progress lines
// are those of one thread, byte for byte, whatever the thread count (PEMRIX_THREADS).
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "lz5_fixture.h"
#include "rewrite_fixture.h"

using namespace rewrite_testing;
namespace fs = std::filesystem;

namespace {

const char* const THREAD_COUNTS[] = {"1", "2", "8"};

// What one run left: its exit code, output, the archive and every file below the working
// directory (its path and content; times differ from run to run).
struct Outcome {
    int exit_code;
    std::string out;
    std::string err;
    Bytes archive;
    std::map<std::string, std::string> files;
};

std::map<std::string, std::string> files_below(const std::string& root) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string path = entry.path().string().substr(root.size());
        files[path] = entry.is_regular_file() ? to_string(read_file(entry.path().string())) : "(not a file)";
    }
    return files;
}

// The copies of a tree get the times of the tree (a copy's files and directories get the
// time of the copying), so that their members' stamps agree.
void copy_tree(const std::string& from, const std::string& to) {
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    for (const auto& entry : fs::recursive_directory_iterator(from)) {
        std::string copied = to + entry.path().string().substr(from.size());
        struct stat st;
        if (::lstat(entry.path().c_str(), &st) == 0) set_mtime(copied, st.st_mtime);
    }
}

// Runs args in a copy of the source directory made for each thread count, after prepare
// (which gets the copy's workspace), and checks that all outcomes equal the one of a
// single thread. interleaved: standard error goes where standard output goes, so that the
// order of the lines of both is compared too.
void expect_same_for_every_thread_count(const std::string& source, const std::vector<std::string>& args,
                                        const std::function<void(const Workspace&)>& prepare = nullptr,
                                        int expected_failure = 2, bool interleaved = false) {
    std::vector<Outcome> outcomes;
    for (const char* threads : THREAD_COUNTS) {
        Workspace w;
        copy_tree(source, w.work);
        // Not a regular file: refused where the walk meets it.
        ::mkfifo(w.at("tree/d3/pipe").c_str(), 0600);
        if (prepare) prepare(w);
        RunOptions options = w.options();
        options.env.push_back(std::string("PEMRIX_THREADS=") + threads);
        options.stderr_to_stdout = interleaved;
        RunResult r = w.run_with(args, options);
        outcomes.push_back({r.exit_code, r.out, r.err, read_file(w.at(args[1])), files_below(w.work)});
        EXPECT_TRUE(r.exit_code == 0 || r.exit_code == expected_failure) << threads << " threads: " << r.err;
        // What the commands that change an archive write is sound; the others only read it.
        if (std::string("acufmd").find(args[0][0]) != std::string::npos) {
            EXPECT_EQ(read_archive(outcomes.back().archive).fault, "") << threads << " threads";
        }
    }
    for (size_t i = 1; i < outcomes.size(); ++i) {
        SCOPED_TRACE(std::string(args[0]) + " with " + THREAD_COUNTS[i] + " threads");
        EXPECT_EQ(outcomes[i].exit_code, outcomes[0].exit_code);
        EXPECT_TRUE(outcomes[i].archive == outcomes[0].archive) << "the archives differ";
        EXPECT_EQ(outcomes[i].out, outcomes[0].out);
        EXPECT_EQ(outcomes[i].err, outcomes[0].err);
        EXPECT_TRUE(outcomes[i].files == outcomes[0].files) << "the files below the working directory differ";
    }
}

// A tree of every kind of file the merge meets: text that compresses, noise that is
// stored, empty files, nested directories (and in each copy a named pipe in the way of
// the walk), and an old archive to merge with.
struct Tree {
    Workspace w;
    Tree() {
        for (int d = 0; d < 5; ++d) {
            std::string dir = "tree/d" + std::to_string(d) + (d % 2 ? "/inner" : "");
            w.directory(dir);
            for (int f = 0; f < 30; ++f) {
                std::string name = dir + "/f" + std::to_string(f) + (f % 5 == 4 ? ".bin" : ".txt");
                uint32_t seed = (uint32_t)(d * 100 + f);
                Bytes data = f % 5 == 4 ? noise(1000 + 397 * (size_t)f, seed) : words(300 + 811 * (size_t)f, seed);
                if (f == 7) data.clear();
                w.file(name, data, BASE_TIME + f);
            }
        }
        w.file("tree/d2/large.txt", words(600 << 10, 77));
        w.archive("old.lzh", {stored("tree\\d0\\f1.txt", "older"), stored("tree\\d4\\f3.txt", "older"),
                              stored("zzz.txt", "kept")});
    }
};

TEST(ParallelMembers, EveryCommandWritesTheSameArchiveAndMessages) {
    Tree tree;
    struct Case {
        std::vector<std::string> args;
        bool newer;  // the tree's files are made newer than their members and the archive
    };
    const Case cases[] = {
        {{"a", "new.lzh", "tree"}, false},
        {{"at", "new.lzh", "tree"}, false},
        {{"a", "old.lzh", "tree", "missing.txt"}, false},
        {{"c", "old.lzh", "tree"}, false},
        {{"u", "old.lzh", "tree"}, false},
        {{"u", "old.lzh", "tree"}, true},
        {{"m", "old.lzh", "tree\\d1", "tree/d5"}, false},
        {{"aq", "new.lzh", "tree"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1] + (c.newer ? " (newer files)" : ""));
        expect_same_for_every_thread_count(tree.w.work, c.args, [&](const Workspace& w) {
            if (!c.newer) return;
            set_mtime(w.at("old.lzh"), BASE_TIME - 100);
            for (const auto& entry : fs::recursive_directory_iterator(w.at("tree"))) {
                if (entry.is_regular_file()) set_mtime(entry.path().string(), BASE_TIME + 1000);
            }
        });
    }
}

// The test and the extraction decode on several threads: the report (the progress lines,
// every CRC failure, the exit code) and the files written are those of one thread, over
// members of every method, damaged ones among them, directories and members too large to
// be handed on.
TEST(ParallelMembers, TheTestReportsEveryMemberInArchiveOrder) {
    Tree tree;
    RunResult made = tree.w.run({"aq", "made.lzh", "tree"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Bytes archive = read_file(tree.w.at("made.lzh"));
    ArchiveRead read = read_archive(archive);
    ASSERT_GT(read.members.size(), 140u);
    int damaged = 0;
    for (size_t i = 3; i < read.members.size(); i += 29) {
        const ArchiveMember& m = read.members[i];
        if (m.method != "-lh1-" || m.packed_size < 8) continue;
        archive[m.data_at + (size_t)m.packed_size / 2] ^= 0x5A;
        ++damaged;
    }
    ASSERT_GT(damaged, 3);
    archive.pop_back();  // the end marker: more members follow
    Bytes text = words(20000, 9);
    std::vector<MemberPlan> more = {stored("plain.txt", to_string(text))};
    MemberPlan lz5;
    lz5.method = "-lz5-";
    lz5.name = "older.txt";
    lz5.data = lz5_fixture::lz5_encode(text, 1);
    lz5.original_size = (int32_t)text.size();
    lz5.crc = crc16(text);
    more.push_back(lz5);
    MemberPlan cut = lz5;
    cut.name = "cut.txt";
    cut.data.resize(cut.data.size() / 2);
    more.push_back(cut);
    Bytes tail = archive_bytes(more);
    archive.insert(archive.end(), tail.begin(), tail.end());
    write_file(tree.w.at("test.lzh"), archive);
    for (const char* letters : {"t", "tq"}) {
        expect_same_for_every_thread_count(tree.w.work, {letters, "test.lzh"});
    }
    // Extraction writes the same files, and reports the same damaged members.
    auto emptied = [](const Workspace& w) { fs::remove_all(w.at("tree")); };
    for (const char* letters : {"x", "xq", "e"}) expect_same_for_every_thread_count(tree.w.work, {letters, "made.lzh"}, emptied);
    expect_same_for_every_thread_count(tree.w.work, {"x", "test.lzh"}, emptied);
    RunResult r = tree.w.run({"t", "test.lzh"}, {"PEMRIX_THREADS=8"});
    EXPECT_EQ(r.exit_code, 2);
    size_t failures = 0;
    for (size_t at = r.err.find("CRC failed"); at != std::string::npos; at = r.err.find("CRC failed", at + 1)) ++failures;
    EXPECT_EQ(failures, (size_t)damaged + 1) << r.err;
}

// Extraction makes files on several threads: over what already stands (a file, asked
// about; a link, a directory and a file where members' files and directories go) and with
// members of one name and of names that differ in case only, the messages (each directory
// reported at its member, in the order of the members), the answers taken and the files
// left are those of one thread, asked or forced.
TEST(ParallelMembers, ExtractionOverWhatStandsThereMakesTheSameFiles) {
    Tree tree;
    RunResult made = tree.w.run({"aq", "made.lzh", "tree"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Bytes archive = read_file(tree.w.at("made.lzh"));
    archive.pop_back();  // the end marker: more members follow
    // A member that takes long to decode, then a small one of its name: the later one's
    // file must not come first.
    tree.w.directory("dups");
    for (const Bytes& data : {words(6 << 20, 5), words(3000, 6)}) {
        tree.w.file("dups/dup.txt", data);
        fs::remove(tree.w.at("dups.lzh"));
        RunResult added = tree.w.run({"aq", "dups.lzh", "dups/dup.txt"});
        ASSERT_EQ(added.exit_code, 0) << added.err;
        Bytes more = read_file(tree.w.at("dups.lzh"));
        archive.insert(archive.end(), more.begin(), more.end() - 1);
    }
    fs::remove_all(tree.w.at("dups"));
    Bytes tail = archive_bytes({stored("tree\\d0\\f1.txt", "second of the name"), stored("tree\\new\\deep\\g.txt", "g"),
                                stored("TREE\\D0\\F2.TXT", "in capitals"), stored("tree\\new\\h.txt", "h"),
                                stored("tree\\d0\\f1.txt", "third of the name"), stored("tree\\d2", "a file of a folder's name"),
                                stored("tree\\late\\i.txt", "i")});
    archive.insert(archive.end(), tail.begin(), tail.end());
    write_file(tree.w.at("x.lzh"), archive);
    auto standing = [](const Workspace& w) {
        fs::remove_all(w.at("tree"));
        fs::create_directories(w.at("tree/d0"));
        fs::create_directories(w.at("tree/d1/inner/f3.txt"));
        write_file(w.at("tree/d0/f4.bin"), "there before");
        ::symlink("/nonexistent", w.at("tree/d0/f5.txt").c_str());
        write_file(w.at("tree/d3"), "a file where a folder goes");
    };
    for (const char* letters : {"x", "xf"}) {
        expect_same_for_every_thread_count(tree.w.work, {letters, "x.lzh"}, standing, 2, true);
    }
}

// A damaged archive read on several threads: the warnings about a header come after every
// member before it is finished (its progress line, its CRC failure, its directory made),
// and an archive cut inside its last member says so, exactly as with one thread.
TEST(ParallelMembers, ADamagedArchiveGivesTheSameMessagesInTheSameOrder) {
    Tree tree;
    RunResult made = tree.w.run({"aq", "made.lzh", "tree"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const Bytes archive = read_file(tree.w.at("made.lzh"));
    ArchiveRead read = read_archive(archive);
    ASSERT_GT(read.members.size(), 140u);
    // A wrong checksum in a header in the middle; the archive cut inside the data of a
    // member (its last one) that is large enough to be handed on.
    Bytes checksum = archive;
    const ArchiveMember& middle = read.members[read.members.size() / 2];
    checksum[middle.header_at + 1] ^= 0x55;
    size_t last_large = 0;
    for (size_t i = 0; i < read.members.size(); ++i) {
        if (read.members[i].method == "-lh1-" && read.members[i].packed_size > 4096) last_large = i;
    }
    ASSERT_GT(last_large, read.members.size() / 2);
    const ArchiveMember& cut_in = read.members[last_large];
    Bytes cut(archive.begin(), archive.begin() + (long)(cut_in.data_at + (size_t)cut_in.packed_size / 2));
    Bytes both = checksum;
    both.resize(cut.size());
    struct Case {
        const char* label;
        const Bytes* bytes;
    };
    for (const Case& c : {Case{"checksum", &checksum}, Case{"cut", &cut}, Case{"checksum and cut", &both}}) {
        SCOPED_TRACE(c.label);
        write_file(tree.w.at("damaged.lzh"), *c.bytes);
        for (bool interleaved : {false, true}) {
            SCOPED_TRACE(interleaved ? "one stream" : "two streams");
            expect_same_for_every_thread_count(tree.w.work, {"t", "damaged.lzh"}, nullptr, 2, interleaved);
            auto emptied = [](const Workspace& w) { fs::remove_all(w.at("tree")); };
            expect_same_for_every_thread_count(tree.w.work, {"x", "damaged.lzh"}, emptied, 2, interleaved);
        }
    }
    // The messages say what the damage is.
    write_file(tree.w.at("damaged.lzh"), both);
    RunResult r = tree.w.run({"t", "damaged.lzh"}, {"PEMRIX_THREADS=8"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("Checksum error"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("damaged.lzh - ends inside the data of its last member"), std::string::npos) << r.err;
}

// A disk that fills up, or an interruption, while the workers compress ahead: the old
// archive stays as it was and no temporary archive is left, as in turn.
TEST(ParallelMembers, AFullDiskOrAnInterruptionLeavesTheOldArchive) {
    Tree tree;
    Bytes old = read_file(tree.w.at("old.lzh"));
    struct Case {
        const char* label;
        long long file_size_limit;
        int interrupt_after_ms;
    };
    const Case cases[] = {{"full disk", 300000, 0}, {"interrupted", -1, 40}, {"interrupted later", -1, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Workspace w;
        copy_tree(tree.w.work, w.work);
        RunOptions options = w.options();
        options.env.push_back("PEMRIX_THREADS=8");
        options.file_size_limit = c.file_size_limit;
        auto start = std::chrono::steady_clock::now();
        if (c.interrupt_after_ms > 0) {
            options.interrupt_when = [&] {
                return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(c.interrupt_after_ms);
            };
        }
        RunResult r = run_pemrix({"a", "old.lzh", "tree"}, options);
        std::printf("[ parallel ] %s: exit %d\n", c.label, r.exit_code);
        Bytes now = read_file(w.at("old.lzh"));
        // An interruption that comes after the new archive took its name (or none at all)
        // leaves the complete new archive, the old one as its backup.
        bool replaced = now != old;
        if (replaced) {
            EXPECT_TRUE(c.interrupt_after_ms > 0) << "a failed write replaced the archive";
            EXPECT_EQ(read_archive(now).fault, "");
            EXPECT_EQ(read_file(w.at("old.bak")), old);
        }
        // A signal that comes before the program has set its handlers (a slow start, as
        // under the sanitizers' runtime) ends it at once; it has written nothing then.
        bool before_handlers = c.interrupt_after_ms > 0 && r.exit_code == 128 + SIGINT && r.err.empty();
        if (before_handlers) {
            std::printf("[ parallel ] %s: the signal came before the handlers were set\n", c.label);
            EXPECT_EQ(now, old);
        } else if (c.interrupt_after_ms == 0 || !replaced) {
            EXPECT_EQ(r.exit_code, 1) << r.err;
        }
        if (r.exit_code != 0 && c.interrupt_after_ms > 0 && !before_handlers) {
            EXPECT_NE(r.err.find("Interrupt"), std::string::npos) << r.err;
        }
        for (const std::string& dir : {w.work, w.tmp}) {
            for (const std::string& name : entries(dir)) {
                EXPECT_FALSE(name.size() == 8 && name.compare(0, 2, "lh") == 0) << "left behind: " << dir << "/" << name;
            }
        }
    }
}

TEST(ParallelMembers, TheCorpusTreeGivesTheSameArchive) {
    if (corpus_files().empty()) GTEST_SKIP() << CORPUS_MISSING;
    Workspace w;
    fs::create_directories(w.at("corpus"));
    copy_tree(corpus_dir(), w.at("corpus"));
    expect_same_for_every_thread_count(w.work, {"a", "corpus.lzh", "corpus"});
}

// Small members go to the workers in runs, whatever lies between them: stored and empty
// members, a directory member, a method that cannot be extracted, damaged members and an
// archive cut inside its last member. The report names each member where it stands in the
// archive, the files written are the sound members, and a selection that passes over the
// cut member still says where the archive ends.
TEST(ParallelMembers, RunsOfSmallMembersReportEachInItsPlace) {
    Workspace w;
    std::map<std::string, Bytes> sources;
    for (int d = 0; d < 4; ++d) {
        w.directory("tree/d" + std::to_string(d));
        for (int f = 0; f < 60; ++f) {
            std::string name = "tree/d" + std::to_string(d) + "/f" + std::to_string(f);
            uint32_t seed = (uint32_t)(d * 100 + f + 1);
            Bytes data = f % 6 == 1 ? noise(50 + (size_t)f, seed) : words(30 + 23 * (size_t)f, seed);
            if (f % 13 == 0) data.clear();
            w.file(name, data);
            sources[name] = data;
        }
    }
    RunResult made = w.run({"aq", "made.lzh", "tree"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    Bytes archive = read_file(w.at("made.lzh"));
    ArchiveRead read = read_archive(archive);
    ASSERT_EQ(read.members.size(), sources.size());
    std::vector<std::string> damaged;
    bool stored_damaged = false;
    for (size_t i = 5; i < read.members.size(); i += 17) {
        const ArchiveMember& m = read.members[i];
        if (m.packed_size < 8) continue;
        archive[m.data_at + (size_t)m.packed_size / 2] ^= 0x5A;
        damaged.push_back(m.name);
        stored_damaged = stored_damaged || m.method == "-lh0-";
    }
    ASSERT_GT(damaged.size(), 8u);
    ASSERT_TRUE(stored_damaged);
    archive.pop_back();  // the end marker: more members follow
    MemberPlan directory;
    directory.method = "-lhd-";
    directory.name = "tree\\empty\\";
    MemberPlan odd = stored("odd.bin", "xyz");
    odd.method = "-lhx-";
    MemberPlan claims_more = stored("short.txt", "12345");
    claims_more.original_size = 20;
    MemberPlan cut = stored("cut.txt", std::string(100, 'c'));
    std::vector<MemberPlan> more = {directory, stored("after1.txt", "one"), odd, claims_more,
                                    stored("after2.txt", "two"), cut};
    Bytes tail = archive_bytes(more, false);
    archive.insert(archive.end(), tail.begin(), tail.end());
    archive.resize(archive.size() - 50);
    write_file(w.at("test.lzh"), archive);
    damaged.push_back("short.txt");
    damaged.push_back("cut.txt");

    for (const char* letters : {"t", "tq"}) {
        for (bool interleaved : {false, true}) {
            expect_same_for_every_thread_count(w.work, {letters, "test.lzh"}, nullptr, 2, interleaved);
        }
    }
    auto emptied = [](const Workspace& run) { fs::remove_all(run.at("tree")); };
    expect_same_for_every_thread_count(w.work, {"xq", "test.lzh"}, emptied);
    expect_same_for_every_thread_count(w.work, {"t", "test.lzh", "after1.txt"});

    RunOptions eight = w.options();
    eight.env.push_back("PEMRIX_THREADS=8");
    eight.stderr_to_stdout = true;
    RunResult r = w.run_with({"tq", "test.lzh"}, eight);
    EXPECT_EQ(r.exit_code, 2) << r.out;
    size_t at = 0;
    for (const std::string& name : damaged) {
        size_t found = r.out.find(name + " - CRC failed", at);
        ASSERT_NE(found, std::string::npos) << name << " out of place in: " << r.out;
        at = found + 1;
    }
    size_t cannot = r.out.find("odd.bin - Sorry, Cannot Extract this method.");
    EXPECT_NE(cannot, std::string::npos) << r.out;
    EXPECT_LT(cannot, r.out.find("short.txt - CRC failed")) << r.out;
    EXPECT_GT(r.out.find("test.lzh - ends inside the data of its last member"), r.out.find("cut.txt - CRC failed"))
        << r.out;
    size_t failures = 0;
    for (size_t f = r.out.find("CRC failed"); f != std::string::npos; f = r.out.find("CRC failed", f + 1)) ++failures;
    EXPECT_EQ(failures, damaged.size()) << r.out;

    // The extraction writes every sound member whole and nothing of a damaged one.
    Workspace x;
    write_file(x.at("test.lzh"), archive);
    RunResult extracted = x.run({"xq", "test.lzh"}, {"PEMRIX_THREADS=8"});
    EXPECT_EQ(extracted.exit_code, 2) << extracted.err;
    for (const auto& [name, data] : sources) {
        std::string stored_name = name;
        std::replace(stored_name.begin(), stored_name.end(), '/', '\\');
        bool is_damaged = std::find(damaged.begin(), damaged.end(), stored_name) != damaged.end();
        EXPECT_EQ(fs::exists(x.at(name)), !is_damaged) << name;
        if (!is_damaged && fs::exists(x.at(name))) EXPECT_TRUE(read_file(x.at(name)) == data) << name;
    }
    EXPECT_TRUE(fs::is_directory(x.at("tree/empty")));
    EXPECT_EQ(to_string(read_file(x.at("after2.txt"))), "two");

    // Passing over the members not selected still finds the archive cut inside its last.
    RunResult one = w.run({"t", "test.lzh", "after1.txt"}, {"PEMRIX_THREADS=8"});
    EXPECT_NE(one.err.find("test.lzh - ends inside the data of its last member"), std::string::npos) << one.err;
    EXPECT_NE(one.out.find("1 member tested, no errors"), std::string::npos) << one.out;
}

}  // namespace
