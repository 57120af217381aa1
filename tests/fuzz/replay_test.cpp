// Replays the saved fuzzing inputs (the seeds and every input a fuzzer found a fault
// with) through the bodies of the fuzz targets, so that each stays a regression case.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz_bodies.h"

namespace {

struct FuzzTarget {
    const char* name;  // also the name of its folders under seeds/ and regressions/
    bool (*run)(const uint8_t* data, size_t size);
};

const FuzzTarget TARGETS[] = {
    {"archive_walk", fuzz_archive_walk},
    {"lh1_decoder", fuzz_lh1_decoder},
    {"lz5_decoder", fuzz_lz5_decoder},
    {"static_huffman_decoder", fuzz_static_huffman_decoder},
    {"round_trip", fuzz_round_trip},
    {"encoder_reference", fuzz_encoder_reference},
    {"static_huffman_encoder", fuzz_static_huffman_encoder},
};

std::vector<std::string> saved_inputs(const std::string& target) {
    std::vector<std::string> files;
    for (const char* kind : {"seeds", "regressions"}) {
        std::filesystem::path dir = std::filesystem::path(PEMRIX_FUZZ_INPUTS) / kind / target;
        std::error_code ignored;
        for (auto it = std::filesystem::directory_iterator(dir, ignored); it != std::filesystem::directory_iterator();
             it.increment(ignored)) {
            if (it->is_regular_file()) files.push_back(it->path().string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The walk prints listing lines; they go to the null device while the inputs run.
struct QuietStdout {
    int saved;
    QuietStdout() {
        std::fflush(stdout);
        saved = ::dup(1);
        int null_fd = ::open("/dev/null", O_WRONLY);
        ::dup2(null_fd, 1);
        ::close(null_fd);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
    }
};

void PrintTo(const FuzzTarget& target, std::ostream* os) {
    *os << target.name;
}

class FuzzReplay : public testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzReplay, SavedInputsKeepEveryProperty) {
    const FuzzTarget& target = GetParam();
    std::vector<std::string> files = saved_inputs(target.name);
    ASSERT_FALSE(files.empty()) << "no saved inputs for " << target.name;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bool held;
        {
            QuietStdout quiet;
            held = target.run(data.data(), data.size());
        }
        EXPECT_TRUE(held) << file;
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, testing::ValuesIn(TARGETS),
                         [](const testing::TestParamInfo<FuzzTarget>& info) { return std::string(info.param.name); });

}  // namespace
