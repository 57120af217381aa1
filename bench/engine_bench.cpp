// Throughput of the engine on one file, beside the machine's gzip on the same file.
//
//   engine_bench [--runs N] [--header] FILE
//
// Prints one table row: size, "-lh1-" packed size and ratio, compression and decompression
// throughput of the engine (in process, median of N runs, source and packed data in the
// page cache), gzip -6 and gzip -1 (whole process, median of N runs, output to a file) with
// the time ratios, gzip -d, and the "-lz5-" decoder on data made by the tests' encoder.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/settings.h"
#include "bench_support.h"
#include "coding/member_coding.h"
#include "engine/crc.h"
#include "lz5_fixture.h"

using namespace pemrix;

namespace {

using namespace bench;

FILE* scratch_file(const std::vector<uint8_t>& data) {
    FILE* f = std::tmpfile();
    if (!data.empty()) std::fwrite(data.data(), 1, data.size(), f);
    std::fflush(f);
    std::rewind(f);
    return f;
}

// Seconds of each of runs decompressions of packed to the null device; ends the program
// when the CRC is wrong.
std::vector<double> time_melt(MeltFunction melt, const std::vector<uint8_t>& packed, int32_t size, const char* name,
                              int runs, uint16_t expected_crc) {
    std::vector<double> times;
    FILE* packed_file = scratch_file(packed);
    FILE* null_out = std::fopen("/dev/null", "wb");
    for (int run = 0; run < runs; ++run) {
        std::rewind(packed_file);
        Clock::time_point start = Clock::now();
        uint16_t crc = melt(MemberData{packed_file, (int64_t)packed.size(), size, name, false}, null_out).crc;
        std::fflush(null_out);
        times.push_back(seconds_since(start));
        if (crc != expected_crc) {
            std::fprintf(stderr, "%s: decompression gave a wrong CRC\n", name);
            std::exit(1);
        }
    }
    std::fclose(packed_file);
    std::fclose(null_out);
    return times;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool header = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--header") == 0) {
            header = true;
        } else {
            path = argv[i];
        }
    }
    if (header) {
        std::printf("%-32s %9s %9s %6s %6s | %8s %8s %8s %7s %7s | %8s %8s %7s | %8s\n", "file", "size", "lh1", "lh1%",
                    "gz6%", "lh1 c", "gz-6 c", "gz-1 c", "t/gz6", "t/gz1", "lh1 d", "gz -d", "t/gzd", "lz5 d");
        std::printf("%-32s %9s %9s %6s %6s | %8s %8s %8s %7s %7s | %8s %8s %7s | %8s\n", "", "bytes", "bytes", "", "",
                    "MB/s", "MB/s", "MB/s", "", "", "MB/s", "MB/s", "", "MB/s");
        if (path == nullptr) return 0;
    }
    if (path == nullptr) {
        std::fprintf(stderr, "usage: engine_bench [--runs N] [--header] FILE\n");
        return 2;
    }
    std::vector<uint8_t> data = read_whole(path);
    reset_settings();
    settings_for_parsing().quiet = 1;
    std::string label = label_of(path);
    const char* name = label.c_str();

    // "-lh1-" compression and decompression in process.
    FILE* source = scratch_file(data);
    std::vector<double> freeze_times;
    std::vector<uint8_t> packed;
    int32_t original = 0, packed_size = 0;
    uint16_t source_crc = crc_fold(0, data.data(), data.size());
    for (int run = 0; run < runs; ++run) {
        std::rewind(source);
        FILE* out = std::tmpfile();
        Clock::time_point start = Clock::now();
        uint16_t crc = freeze_member(source, out, (int32_t)data.size(), &original, &packed_size, name);
        std::fflush(out);
        freeze_times.push_back(seconds_since(start));
        if (crc != source_crc || original != (int32_t)data.size()) {
            std::fprintf(stderr, "%s: compression gave a wrong CRC or size\n", name);
            return 1;
        }
        if (run == 0) {
            packed.resize((size_t)packed_size);
            std::rewind(out);
            packed.resize(std::fread(packed.data(), 1, packed.size(), out));
        }
        std::fclose(out);
    }
    std::fclose(source);
    std::vector<double> melt_times = time_melt(melt_lh1, packed, original, name, runs, source_crc);
    // "-lz5-" decompression of data made by the tests' encoder.
    std::vector<double> lz5_times =
        time_melt(melt_lz5, lz5_fixture::lz5_encode(data, 0), (int32_t)data.size(), name, runs, source_crc);

    // gzip, whole process, output to a file as an archiver writes one.
    char gz_path[] = "/tmp/engine-bench-XXXXXX";
    int fd = mkstemp(gz_path);
    if (fd < 0) return 1;
    close(fd);
    std::string sink = std::string(gz_path) + ".out";
    std::vector<double> gz6_times, gz1_times, gunzip_times;
    for (int run = 0; run < runs; ++run) {
        gz1_times.push_back(run_process({"gzip", "-1", "-c"}, path, sink.c_str()));
        gz6_times.push_back(run_process({"gzip", "-6", "-c"}, path, gz_path));
    }
    size_t gz6_size = read_whole(gz_path).size();
    for (int run = 0; run < runs; ++run) gunzip_times.push_back(run_process({"gzip", "-d", "-c"}, gz_path, sink.c_str()));
    unlink(gz_path);
    unlink(sink.c_str());

    double freeze = median(freeze_times), melt = median(melt_times), lz5 = median(lz5_times);
    double gz6 = median(gz6_times), gz1 = median(gz1_times), gunzip = median(gunzip_times);
    size_t n = data.size();
    std::printf("%-32.32s %9zu %9d %5.1f%% %5.1f%% | %8.1f %8.1f %8.1f %7.2f %7.2f | %8.1f %8.1f %7.2f | %8.1f\n", name,
                n, packed_size, n ? 100.0 * packed_size / (double)n : 0, n ? 100.0 * (double)gz6_size / (double)n : 0,
                mb_per_s(n, freeze), mb_per_s(n, gz6), mb_per_s(n, gz1), freeze / gz6, freeze / gz1, mb_per_s(n, melt),
                mb_per_s(n, gunzip), melt / gunzip, mb_per_s(n, lz5));
    return 0;
}
