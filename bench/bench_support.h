// What the bench programs share: wall-clock timing, medians, whole files, and running a
// command as a whole process.
#pragma once
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start);
double median(std::vector<double> values);
double mb_per_s(size_t bytes, double seconds);
std::vector<uint8_t> read_whole(const char* path);
// Runs args with standard input from in_path and standard output to out_path (created or
// truncated); the wall seconds. Ends the program when the command cannot run or fails.
double run_process(const std::vector<std::string>& args, const char* in_path, const char* out_path);
// A corpus file's name with its folder (the corpus has files of the same name).
std::string label_of(const std::string& path);

}  // namespace bench
