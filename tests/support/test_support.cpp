/*
 * Gives tests scratch directories, whole-file reads and writes, and sorted lists of input files. A
 * ScratchDir owns its directory from constructor to destructor, and an empty path means that none
 * was made. The two file lists share one directory scan, and their folders are fixed by macros
 * when the build is configured.
 */
#include "test_support.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace testing_support {

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/pemrix-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    buffer.push_back('\0');
    char* made = mkdtemp(buffer.data());
    // Without links on the way: a TMPDIR reached through one would change what the
    // program makes of absolute paths.
    int saved_errno = errno;
    std::error_code failed;
    path = made ? std::filesystem::canonical(made, failed).string() : "";
    // canonical returns an empty path on error; falling back to the name as made lets the
    // destructor still remove the directory.
    if (made && failed) path = made;
    // Restored so that a caller finding path empty can still read why mkdtemp failed.
    errno = saved_errno;
}

ScratchDir::~ScratchDir() {
    if (!path.empty()) {
        std::error_code ignored;
        // Read-only members may have been extracted here; make everything removable first.
        for (auto it = std::filesystem::recursive_directory_iterator(path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            // The iterator enters a directory only when incremented, so permissions added here
            // come in time for it to be opened.
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
        std::filesystem::remove_all(path, ignored);
    }
}

Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened gives an empty result, the same as an empty file.
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), (std::streamsize)data.size());
}

void write_file(const std::string& path, const std::string& text) {
    write_file(path, to_bytes(text));
}

bool file_exists(const std::string& path) {
    struct stat st;
    // lstat doesn't follow links, so a dangling link counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

Bytes to_bytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

std::string to_string(const Bytes& data) {
    return std::string(data.begin(), data.end());
}

const char CORPUS_MISSING[] = "the test corpus is not present: configure with -DPEMRIX_CORPUS_DIR=<folder>";

std::string corpus_dir() {
    return PEMRIX_CORPUS;
}

// The regular files directly in dir, except its README.md, appended to files.
static void add_files_of(const std::string& dir, std::vector<std::string>& files) {
    std::error_code ignored;
    // A directory that can't be opened yields the end iterator, so nothing is added.
    for (auto it = std::filesystem::directory_iterator(dir, ignored); it != std::filesystem::directory_iterator();
         it.increment(ignored)) {
        if (it->is_regular_file() && it->path().filename() != "README.md") files.push_back(it->path().string());
    }
}

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    // Without this the set names would be looked up below the root directory.
    if (corpus_dir().empty()) return files;
    for (const char* set : {"calgary", "canterbury", "snappy-testdata"}) add_files_of(corpus_dir() + "/" + set, files);
    // Directory order is unspecified; sorting keeps the list the same between runs.
    std::sort(files.begin(), files.end());
    return files;
}

std::string repository_data_dir() {
    return PEMRIX_DATA;
}

std::vector<std::string> repository_files() {
    std::vector<std::string> files;
    add_files_of(repository_data_dir(), files);
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace testing_support
