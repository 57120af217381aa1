#include "rewrite_fixture.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace rewrite_testing {

static uint32_t get_le(const Bytes& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + (size_t)i];
    return value;
}

ReadArchive read_archive(const Bytes& bytes, size_t start) {
    ReadArchive archive{{}, false, 0};
    size_t at = start;
    while (at < bytes.size()) {
        size_t size = bytes[at];
        if (size == 0) {
            archive.well_formed = true;
            archive.end = at + 1;
            return archive;
        }
        if (at + 2 + size > bytes.size() || size < 22) return archive;
        ReadMember m;
        m.method.assign(bytes.begin() + (long)at + 2, bytes.begin() + (long)at + 7);
        m.packed_size = (int32_t)get_le(bytes, at + 7, 4);
        m.original_size = (int32_t)get_le(bytes, at + 11, 4);
        m.dos_stamp = get_le(bytes, at + 15, 4);
        m.attribute = (uint16_t)get_le(bytes, at + 19, 2);
        size_t name_length = bytes[at + 21];
        if (22 + name_length + 2 > size + 2) return archive;
        m.name.assign(bytes.begin() + (long)at + 22, bytes.begin() + (long)(at + 22 + name_length));
        m.crc = (uint16_t)get_le(bytes, at + 22 + name_length, 2);
        size_t data = at + 2 + size;
        if (m.packed_size < 0 || data + (size_t)m.packed_size > bytes.size()) return archive;
        m.data.assign(bytes.begin() + (long)data, bytes.begin() + (long)(data + (size_t)m.packed_size));
        archive.members.push_back(m);
        at = data + (size_t)m.packed_size;
    }
    return archive;
}

std::vector<std::string> member_names(const ReadArchive& archive) {
    std::vector<std::string> names;
    for (const ReadMember& m : archive.members) names.push_back(m.name);
    return names;
}

Workspace::Workspace() : work(scratch / "work"), tmp(scratch / "tmp") {
    ::mkdir(work.c_str(), 0755);
    ::mkdir(tmp.c_str(), 0755);
}

void Workspace::file(const std::string& relative, const std::string& text, int64_t mtime) const {
    file(relative, to_bytes(text), mtime);
}

void Workspace::file(const std::string& relative, const Bytes& data, int64_t mtime) const {
    write_file(at(relative), data);
    set_mtime(at(relative), mtime);
}

void Workspace::directory(const std::string& relative) const {
    std::filesystem::create_directories(at(relative));
}

void Workspace::archive(const std::string& relative, const std::vector<MemberSpec>& members) const {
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
    o.env.insert(o.env.end(), env.begin(), env.end());
    return run_pemrix(args, o);
}

RunResult Workspace::run_with(const std::vector<std::string>& args, const RunOptions& options) const {
    return run_pemrix(args, options);
}

void set_mtime(const std::string& path, int64_t mtime) {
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
        if (S_ISREG(st.st_mode)) description += " " + to_string(read_file(path));
        result[path.substr(root.size())] = description;
    }
    return result;
}

static uint32_t next_random(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

Bytes noise(size_t size, uint32_t seed) {
    Bytes out(size);
    uint32_t state = seed * 2654435761u + 1;
    for (auto& b : out) b = (uint8_t)(next_random(state) >> 24);
    return out;
}

Bytes words(size_t size, uint32_t seed) {
    static const char* const vocabulary[] = {"archive ", "member ", "header ", "window ", "tree ",
                                             "the ",     "of ",     "and\n",    "data ",   "code "};
    Bytes out;
    out.reserve(size);
    uint32_t state = seed * 2654435761u + 1;
    while (out.size() < size) {
        const char* word = vocabulary[next_random(state) % 10];
        for (const char* c = word; *c != '\0' && out.size() < size; ++c) out.push_back((uint8_t)*c);
    }
    return out;
}

MemberSpec stored(const std::string& name, const std::string& text, uint32_t stamp) {
    MemberSpec m = stored_member(name, text);
    m.dos_stamp = stamp;
    return m;
}

}  // namespace rewrite_testing
