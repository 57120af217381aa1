// Helpers shared by the test suites: scratch directories, files, and running the built
// program in a controlled environment.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
// Files of the shared corpus (empty when it is not present).
std::vector<std::string> corpus_files();

struct RunResult {
    int exit_code;        // exit status, or 128 + signal number
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    std::string directory;           // working directory (required)
    std::string stdin_data;          // fed to standard input, then closed
    bool stdin_closed = true;        // when stdin_data is empty: /dev/null
    std::vector<std::string> env;    // extra NAME=value entries (TZ=UTC and no TMP by default)
    int timeout_seconds = 120;       // the run is killed after this long
    long long file_size_limit = -1;  // RLIMIT_FSIZE in bytes (SIGXFSZ ignored: writes fail)
    long open_files_limit = -1;      // RLIMIT_NOFILE
    // Polled while the program runs; when it first returns true the program gets SIGINT.
    std::function<bool()> interrupt_when;
};

// Runs the built pemrix with args (args[0] is the letters word) and captures its output.
// The program name seen by the program is "pemrix".
RunResult run_pemrix(const std::vector<std::string>& args, const RunOptions& options);

}  // namespace testing_support
