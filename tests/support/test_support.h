// Helpers shared by the test suites: scratch directories, files, and running the built
// program (run_program.h). The archive reader, the test data and the "-lz5-" encoder have
// their own headers here.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "run_program.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

// A fresh directory below the system's temporary directory, removed with its contents
// when the object goes out of scope.
struct ScratchDir {
    std::string path;
    ScratchDir();
    ~ScratchDir();
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& data);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
Bytes to_bytes(const std::string& text);
std::string to_string(const Bytes& data);
// The folder of the large test corpus, set when the build is configured
// (PEMRIX_CORPUS_DIR); empty when the build has none.
std::string corpus_dir();
// Files of the corpus, sorted (empty when it is not present).
std::vector<std::string> corpus_files();
// What a test that needs the corpus says when it skips.
extern const char CORPUS_MISSING[];
// The small test files of the repository, sorted, and their folder (tests/data); every
// checkout has them.
std::vector<std::string> repository_files();
std::string repository_data_dir();

}  // namespace testing_support
