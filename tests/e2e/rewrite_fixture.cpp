/*
 * Builds a scratch tree with known contents and times, runs the program in it and reads the tree
 * back for comparison. Relative names resolve below the work directory, where the program also
 * runs, while TMP points to its sibling, so temporary files left there can be checked apart from
 * the test's own.
 */
#include "rewrite_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace rewrite_testing {

Workspace::Workspace() : work(scratch / "work"), tmp(scratch / "tmp") {
    ::mkdir(work.c_str(), 0755);
    ::mkdir(tmp.c_str(), 0755);
}

void Workspace::file(const std::string& relative, const std::string& text, int64_t mtime) const {
    file(relative, to_bytes(text), mtime);
}

void Workspace::file(const std::string& relative, const Bytes& data, int64_t mtime) const {
    write_file(at(relative), data);
    // Set after the write, which would otherwise move the modification time to now.
    set_mtime(at(relative), mtime);
}

void Workspace::directory(const std::string& relative) const {
    std::filesystem::create_directories(at(relative));
}

void Workspace::archive(const std::string& relative, const std::vector<MemberPlan>& members) const {
    write_file(at(relative), archive_bytes(members));
}

RunOptions Workspace::options() const {
    RunOptions options;
    options.directory = work;
    options.env = {"TMP=" + tmp};
    return options;
}

RunResult Workspace::run(const std::vector<std::string>& args, std::vector<std::string> env) const {
    RunOptions o = options();
    // Appended, so TMP stays set beside the caller's variables.
    o.env.insert(o.env.end(), env.begin(), env.end());
    return run_pemrix(args, o);
}

// Adds nothing to the options: a caller that wants the workspace's directory and TMP starts from
// options().
RunResult Workspace::run_with(const std::vector<std::string>& args, const RunOptions& options) const {
    return run_pemrix(args, options);
}

void set_mtime(const std::string& path, int64_t mtime) {
    // Access and modification time, in whole seconds; lutimes changes a symbolic link itself, not
    // its target.
    struct timeval times[2] = {{(time_t)mtime, 0}, {(time_t)mtime, 0}};
    ::lutimes(path.c_str(), times);
}

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* e = ::readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order, and the tests compare with literal lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> result;
    std::error_code ignored;
    for (auto it = std::filesystem::recursive_directory_iterator(root, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        struct stat st;
        std::string path = it->path().string();
        if (::lstat(path.c_str(), &st) != 0) continue;
        std::string description = std::to_string(st.st_mode) + " " + std::to_string((long long)st.st_mtime);
        // Reading is limited to regular files: a pipe could block, and a link is described by its
        // own lstat data.
        if (S_ISREG(st.st_mode)) description += " " + to_string(read_file(path));
        // Keys drop the root but keep the slash: with root "/t/w", "/t/w/d/b" becomes "/d/b".
        result[path.substr(root.size())] = description;
    }
    return result;
}

MemberPlan stored(const std::string& name, const std::string& text, uint32_t stamp) {
    MemberPlan m = stored_member(name, text);
    m.dos_stamp = stamp;
    return m;
}

}  // namespace rewrite_testing
