// Writes a tree of test files for the tree benchmarks (bench/trees):
//
//   make_tree DIR COUNT MIN_SIZE MAX_SIZE [SEED]
//
// COUNT files below DIR, 100 to a directory (DIR/d0000/f000000.txt, ...), each of a size
// drawn uniformly from MIN_SIZE to MAX_SIZE bytes and filled with the tests' compressible
// words (vocabulary words, numbers, line ends; tests/support/test_data.h), each from its
// own seed. Same arguments, same tree.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "test_data.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s DIR COUNT MIN_SIZE MAX_SIZE [SEED]\n", argv[0]);
        return 2;
    }
    std::string root = argv[1];
    long count = std::atol(argv[2]);
    long low = std::atol(argv[3]), high = std::atol(argv[4]);
    uint32_t seed = argc > 5 ? (uint32_t)std::atol(argv[5]) : 1;
    std::mt19937 sizes(seed);
    char name[64];
    for (long i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "/d%04ld", i / 100);
        std::string directory = root + name;
        if (i % 100 == 0) std::filesystem::create_directories(directory);
        std::snprintf(name, sizeof name, "/f%06ld.txt", i);
        size_t size = (size_t)(low + (long)(sizes() % (uint32_t)(high - low + 1)));
        testing_support::Bytes data = testing_support::words(size, seed * 1000003u + (uint32_t)i);
        FILE* out = std::fopen((directory + name).c_str(), "wb");
        if (out == nullptr || std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fclose(out) != 0) {
            std::perror((directory + name).c_str());
            return 1;
        }
    }
    return 0;
}
