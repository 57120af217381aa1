// "-lh5-" and "-lh7-" decoding beside gzip -d, on files coded by the tests' own writer.
//
//   static_huffman_bench [--runs N] [--header] [--program PEMRIX] FILE...
//
// Each file is coded once with the test writer for both methods and with gzip -6. Then, N
// times in turn: the engine decodes each method in process (packed data in memory, output
// through fwrite to /dev/null, CRC checked), and `gzip -d -c` runs as a whole process from
// the .gz file to /dev/null. One row per file (and one for all files concatenated when
// more than one is given): sizes, ratios, medians in MB/s of original bytes, and the time
// ratio engine / gzip -d (below 1: the engine is faster). With --program, also the whole
// program: `PEMRIX tq` of an archive of one member of each method, as a whole process like
// gzip -d, with its time ratio.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "bench_support.h"
#include "engine/crc.h"
#include "engine/static_huffman.h"
#include "static_huffman_writer.h"

using namespace pemrix;

namespace {

using namespace bench;
using Bytes = std::vector<uint8_t>;

void write_whole(const std::string& path, const Bytes& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

struct Memory {
    const Bytes* data;
    size_t at;
};

long memory_read(void* context, uint8_t* buffer, size_t count) {
    auto* m = static_cast<Memory*>(context);
    size_t n = std::min(count, m->data->size() - m->at);
    std::memcpy(buffer, m->data->data() + m->at, n);
    m->at += n;
    return (long)n;
}

int file_write(void* context, const uint8_t* data, size_t count) {
    return std::fwrite(data, 1, count, static_cast<FILE*>(context)) == count ? 0 : -1;
}

// Seconds of one decoding of packed to out; ends the program on any failure.
double time_decode(StaticHuffmanDecoder* decoder, const char* method, const Bytes& packed, size_t size,
                   uint16_t expected_crc, FILE* out) {
    Memory memory = {&packed, 0};
    DecodeRequest request{ByteSource{&memory, memory_read}, (int64_t)packed.size(), (int64_t)size,
                          ByteSink{out, file_write}, false, ProgressObserver{}};
    Clock::time_point start = Clock::now();
    CodecResult result = static_huffman_decode(decoder, static_huffman_params(method), request);
    std::fflush(out);
    double elapsed = seconds_since(start);
    if (result.status != CODEC_OK || result.crc != expected_crc || result.produced != (int64_t)size) {
        std::fprintf(stderr, "%s: decoding failed (status %d)\n", method, (int)result.status);
        std::exit(1);
    }
    return elapsed;
}

std::string program;  // the pemrix to run, when given

void print_header() {
    std::printf("%-30s %9s %6s %6s %6s | %8s %8s %8s | %7s %7s", "file", "size", "lh5%", "lh7%", "gz6%", "lh5 d",
                "lh7 d", "gzip -d", "t5/gzd", "t7/gzd");
    if (!program.empty()) std::printf(" | %8s %8s %7s %7s", "tq lh5", "tq lh7", "p5/gzd", "p7/gzd");
    std::printf("\n%-30s %9s %6s %6s %6s | %8s %8s %8s | %7s %7s", "", "bytes", "", "", "", "MB/s", "MB/s", "MB/s", "",
                "");
    if (!program.empty()) std::printf(" | %8s %8s %7s %7s", "MB/s", "MB/s", "", "");
    std::printf("\n");
}

// An archive of one member of method holding packed, the coded data.
std::string archive_of(const std::string& base, const char* method, const Bytes& packed, size_t size, uint16_t crc) {
    testing_support::MemberPlan member;
    member.method = method;
    member.name = "data";
    member.data = packed;
    member.original_size = (int32_t)size;
    member.crc = crc;
    std::string path = base + method + ".lzh";
    write_whole(path, testing_support::archive_bytes({member}));
    return path;
}

void bench_file(const std::string& label, const Bytes& data, int runs, StaticHuffmanDecoder* decoder, FILE* null_out) {
    const Bytes lh5 = testing_support::lh_write("-lh5-", data);
    const Bytes lh7 = testing_support::lh_write("-lh7-", data);
    const uint16_t crc = crc_fold(0, data.data(), data.size());

    char base[] = "/tmp/sh-bench-XXXXXX";
    int fd = mkstemp(base);
    if (fd < 0) std::exit(1);
    close(fd);
    const std::string plain = base, gz = std::string(base) + ".gz";
    write_whole(plain, data);
    run_process({"gzip", "-6", "-c"}, plain.c_str(), gz.c_str());
    const size_t gz_size = read_whole(gz.c_str()).size();

    std::string archive5, archive7;
    if (!program.empty()) {
        archive5 = archive_of(base, "-lh5-", lh5, data.size(), crc);
        archive7 = archive_of(base, "-lh7-", lh7, data.size(), crc);
    }

    std::vector<double> t5, t7, tg, p5, p7;
    for (int run = 0; run < runs; ++run) {
        t5.push_back(time_decode(decoder, "-lh5-", lh5, data.size(), crc, null_out));
        t7.push_back(time_decode(decoder, "-lh7-", lh7, data.size(), crc, null_out));
        tg.push_back(run_process({"gzip", "-d", "-c"}, gz.c_str(), "/dev/null"));
        if (program.empty()) continue;
        p5.push_back(run_process({program, "tq", archive5}, "/dev/null", "/dev/null"));
        p7.push_back(run_process({program, "tq", archive7}, "/dev/null", "/dev/null"));
    }
    for (const std::string& path : {plain, gz, archive5, archive7}) {
        if (!path.empty()) unlink(path.c_str());
    }

    const double m5 = median(t5), m7 = median(t7), mg = median(tg);
    const size_t n = data.size();
    auto percent = [n](size_t packed) { return n ? 100.0 * (double)packed / (double)n : 0.0; };
    std::printf("%-30.30s %9zu %5.1f%% %5.1f%% %5.1f%% | %8.1f %8.1f %8.1f | %7.2f %7.2f", label.c_str(), n,
                percent(lh5.size()), percent(lh7.size()), percent(gz_size), mb_per_s(n, m5), mb_per_s(n, m7),
                mb_per_s(n, mg), m5 / mg, m7 / mg);
    if (!program.empty()) {
        const double w5 = median(p5), w7 = median(p7);
        std::printf(" | %8.1f %8.1f %7.2f %7.2f", mb_per_s(n, w5), mb_per_s(n, w7), w5 / mg, w7 / mg);
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool header = false;
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--header") == 0) {
            header = true;
        } else if (std::strcmp(argv[i], "--program") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (header) print_header();
    if (paths.empty()) {
        if (header) return 0;
        std::fprintf(stderr, "usage: static_huffman_bench [--runs N] [--header] [--program PEMRIX] FILE...\n");
        return 2;
    }
    StaticHuffmanDecoderOwner decoder(static_huffman_decoder_new());
    FILE* null_out = std::fopen("/dev/null", "wb");
    Bytes all;
    for (const std::string& path : paths) {
        Bytes data = read_whole(path.c_str());
        all.insert(all.end(), data.begin(), data.end());
        bench_file(label_of(path), data, runs, decoder.get(), null_out);
    }
    if (paths.size() > 1) bench_file("(all of the above)", all, runs, decoder.get(), null_out);
    std::fclose(null_out);
    return 0;
}
