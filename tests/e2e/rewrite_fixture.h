// Helpers of the tests of the commands that change an archive: a scratch workspace with
// its own temporary directory, and directory snapshots that show whether a run changed
// anything.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "archive_reader.h"
#include "test_data.h"
#include "test_support.h"

namespace rewrite_testing {

using namespace testing_support;

// 2020-01-01 12:00:00 UTC (the tests run the program with TZ=UTC) and its DOS stamp.
constexpr int64_t BASE_TIME = 1577880000;
constexpr uint32_t BASE_STAMP = (40u << 25) | (1u << 21) | (1u << 16) | (12u << 11);

// A workspace: a scratch directory with a "work" directory to run in and a "tmp"
// directory that the program gets as TMP.
struct Workspace {
    ScratchDir scratch;
    std::string work;
    std::string tmp;
    Workspace();
    std::string at(const std::string& relative) const { return work + "/" + relative; }
    void file(const std::string& relative, const std::string& text, int64_t mtime = BASE_TIME) const;
    void file(const std::string& relative, const Bytes& data, int64_t mtime = BASE_TIME) const;
    void directory(const std::string& relative) const;
    void archive(const std::string& relative, const std::vector<MemberPlan>& members) const;
    RunResult run(const std::vector<std::string>& args, std::vector<std::string> env = {}) const;
    RunResult run_with(const std::vector<std::string>& args, const RunOptions& options) const;
    RunOptions options() const;  // work as directory, TMP = tmp
};

void set_mtime(const std::string& path, int64_t mtime);
// Names in a directory (not recursive), sorted; empty when it cannot be read.
std::vector<std::string> entries(const std::string& directory);
// Every path below root with its kind, content, size and modification time, for "did this
// run change anything?" comparisons.
std::map<std::string, std::string> snapshot(const std::string& root);
// A stored member with the given stamp.
MemberPlan stored(const std::string& name, const std::string& text, uint32_t stamp = BASE_STAMP);

}  // namespace rewrite_testing
