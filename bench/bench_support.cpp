/*
 * Times work by the wall clock and runs commands as child processes for the bench programs.
 * run_process points the child's input and output at files, then times from just before the spawn
 * until the wait returns, so process start-up counts. Callers gather such times over several runs
 * and reduce them with median and mb_per_s.
 */
#include "bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace bench {

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Needs at least one value. It sorts its own copy, so the caller's order stays; five values give
// index 2, four the mean of indexes 1 and 2.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double mb_per_s(size_t bytes, double seconds) {
    return seconds > 0 ? (double)bytes / 1e6 / seconds : 0;
}

std::vector<uint8_t> read_whole(const char* path) {
    std::vector<uint8_t> data;
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return data;
    uint8_t buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    return data;
}

double run_process(const std::vector<std::string>& args, const char* in_path, const char* out_path) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in_path, O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Clock::time_point start = Clock::now();
    pid_t child;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::fprintf(stderr, "cannot run %s\n", argv[0]);
        std::exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    double elapsed = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s failed\n", argv[0]);
        std::exit(1);
    }
    return elapsed;
}

std::string label_of(const std::string& path) {
    size_t cut = path.rfind('/');
    // With the only slash at 0, cut - 1 would wrap around, so such a path is returned whole.
    // "corpus/text/a.txt" has slashes at 6 and 11 and gives "text/a.txt".
    if (cut == std::string::npos || cut == 0) return path;
    size_t folder = path.rfind('/', cut - 1);
    return path.substr(folder == std::string::npos ? 0 : folder + 1);
}

}  // namespace bench
