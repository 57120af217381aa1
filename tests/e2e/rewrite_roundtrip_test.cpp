// Round trip: a tree of real files is added, extracted elsewhere and compared byte for
// byte, with its names, time stamps (to the second) and permissions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "rewrite_fixture.h"

using namespace rewrite_testing;

namespace {

struct TreeFile {
    std::string path;  // below the tree's root, with "/"
    Bytes data;
    int64_t mtime;
    unsigned mode = 0644;
};

bool has_byte(const Bytes& data, uint8_t value) {
    for (uint8_t b : data) {
        if (b == value) return true;
    }
    return false;
}

// Each file below root as a tree file under prefix, with times an odd number of seconds apart.
void add_tree_files(std::vector<TreeFile>& files, const std::vector<std::string>& paths, const std::string& root,
                    const std::string& prefix) {
    int64_t mtime = BASE_TIME + 1;
    for (const std::string& path : paths) {
        files.push_back({prefix + path.substr(root.size() + 1), read_file(path), mtime});
        mtime += 7;
    }
}

// The repository's test files, some files of this machine, and a few odd shapes: an empty
// file, a name with blanks, deep nesting, odd and even seconds, private and executable files.
std::vector<TreeFile> real_tree() {
    std::vector<TreeFile> files;
    add_tree_files(files, repository_files(), repository_data_dir(), "data/");
    int64_t mtime = BASE_TIME + 100;
    for (const char* machine : {"/bin/sh", "/etc/passwd", "/usr/include/stdio.h"}) {
        Bytes data = read_file(machine);
        if (!data.empty()) files.push_back({std::string("machine") + machine, data, mtime++, 0755});
    }
    files.push_back({"odd/empty", {}, BASE_TIME});
    files.push_back({"odd/with blanks.txt", to_bytes("blank\n"), BASE_TIME + 3});
    files.push_back({"odd/a/b/c/d/deep.txt", to_bytes("deep\n"), BASE_TIME + 4});
    files.push_back({"odd/private.txt", to_bytes("secret\n"), BASE_TIME + 5, 0600});
    files.push_back({"odd/run.sh", to_bytes("#!/bin/sh\necho run\n"), BASE_TIME + 6, 0755});
    return files;
}

std::string member_path(const std::string& relative) {
    std::string name = "tree\\" + relative;
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    return name;
}

// Adds the tree, plain and in text mode, extracts it elsewhere under umask 022 and
// compares every file.
void expect_round_trip(const std::vector<TreeFile>& all) {
    struct Case {
        std::string add;
        std::string extract;
        bool text_only;  // text mode: only files without CR and 0x1A bytes come back the same
    };
    for (const Case& c : std::vector<Case>{{"aq", "xq", false}, {"atq", "xtq", true}}) {
        Workspace w;
        std::vector<TreeFile> files;
        for (const TreeFile& f : all) {
            if (c.text_only && (has_byte(f.data, 0x0D) || has_byte(f.data, 0x1A))) continue;
            files.push_back(f);
        }
        for (const TreeFile& f : files) {
            std::filesystem::create_directories(std::filesystem::path(w.at("tree/" + f.path)).parent_path());
            w.file("tree/" + f.path, f.data, f.mtime);
            ::chmod(w.at("tree/" + f.path).c_str(), f.mode);
        }
        RunResult add = w.run({c.add, "arc", "tree"});
        ASSERT_EQ(add.exit_code, 0) << c.add << add.err;
        EXPECT_EQ(add.err, "") << c.add;

        std::vector<std::string> expected_names;
        for (const TreeFile& f : files) expected_names.push_back(member_path(f.path));
        std::sort(expected_names.begin(), expected_names.end(), [](const std::string& a, const std::string& b) {
            return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
                auto fold = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; };
                return fold((unsigned char)x) < fold((unsigned char)y);
            });
        });
        ArchiveRead a = read_archive(read_file(w.at("arc.lzh")));
        ASSERT_TRUE(a.well_formed) << c.add;
        EXPECT_EQ(member_names(a), expected_names) << c.add;

        std::string elsewhere = w.scratch / "elsewhere";
        ::mkdir(elsewhere.c_str(), 0755);
        ::symlink(w.at("arc.lzh").c_str(), (elsewhere + "/arc.lzh").c_str());
        RunOptions o = w.options();
        o.directory = elsewhere;
        o.creation_mask = 022;
        RunResult x = w.run_with({c.extract, "arc.lzh"}, o);
        ASSERT_EQ(x.exit_code, 0) << c.extract << x.err;
        for (const TreeFile& f : files) {
            std::string path = elsewhere + "/tree/" + f.path;
            struct stat st;
            ASSERT_EQ(::stat(path.c_str(), &st), 0) << c.extract << " " << f.path;
            EXPECT_TRUE(read_file(path) == f.data) << c.extract << " " << f.path;
            EXPECT_EQ((int64_t)st.st_mtime, f.mtime) << c.extract << " " << f.path;
            EXPECT_EQ(st.st_mode & 07777, f.mode) << c.extract << " " << f.path;
        }
    }
}

TEST(RoundTrip, ATreeOfRealFilesComesBackWhole) {
    std::vector<TreeFile> all = real_tree();
    ASSERT_GE(repository_files().size(), 4u) << "the repository's test files are missing";
    expect_round_trip(all);
}

TEST(RoundTrip, TheCorpusComesBackWhole) {
    std::vector<std::string> paths = corpus_files();
    if (paths.empty()) GTEST_SKIP() << CORPUS_MISSING;
    std::vector<TreeFile> files;
    add_tree_files(files, paths, corpus_dir(), "corpus/");
    expect_round_trip(files);
}

}  // namespace
