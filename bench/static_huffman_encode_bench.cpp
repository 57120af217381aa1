// The "-lh5-", "-lh6-" and "-lh7-" encoder beside gzip, on whole files.
//
//   static_huffman_encode_bench [--runs N] [--threads T] [--efforts 1,6,9] [--methods 5,6,7] FILE...
//
// For each file: gzip -6 and gzip -9 as whole processes (file to file), and `gzip -d`;
// the engine in process from memory to memory, on one thread and, with --threads, on T; its
// output is decoded by the engine (and checked) for the decoding speed. The runs of every
// figure are interleaved; medians are shown. Sizes are bytes of packed data (gzip's with
// its 18-byte header and trailer); speeds MB/s of original bytes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "codec_streams.h"
#include "coding/member_coding.h"
#include "engine/pemrix_engine.h"

namespace {

using namespace bench;
using namespace pemrix;
using Bytes = std::vector<uint8_t>;

// Returning 0 tells the decoder that the write succeeded, so decoding runs to its end while the
// decoded bytes are dropped and no cost of storing them enters the timing.
int discard_write(void*, const uint8_t*, size_t) {
    return 0;
}

// Reads numbers parted by commas: atoi stops at the comma, then the scan moves past it, so "1,6,9"
// gives 1, 6, 9. An empty text gives an empty list, a trailing comma adds nothing, and an empty or
// non-numeric item counts as 0 ("5,,7" gives 5, 0, 7).
std::vector<int> parse_list(const char* text) {
    std::vector<int> out;
    for (const char* p = text; *p != 0;) {
        out.push_back(std::atoi(p));
        while (*p != 0 && *p != ',') ++p;
        if (*p == ',') ++p;
    }
    return out;
}

size_t file_size(const std::string& path) {
    return read_whole(path.c_str()).size();
}

// One row of the printed table. The two vectors gain one time in seconds per run, and their
// medians are taken only when the row is printed.
struct Figure {
    std::string what;
    size_t size = 0;
    std::vector<double> encode, decode;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 3;
    int threads = 0;
    std::vector<int> efforts = {1, 6, 9};
    std::vector<int> methods = {5, 6, 7};
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--efforts") == 0 && i + 1 < argc) {
            efforts = parse_list(argv[++i]);
        } else if (std::strcmp(argv[i], "--methods") == 0 && i + 1 < argc) {
            methods = parse_list(argv[++i]);
        } else {
            files.push_back(argv[i]);
        }
    }
    // Both coders are made once and serve every file, configuration and run, so the cost of making
    // them stays out of the timings.
    StaticHuffmanEncoderOwner coder(static_huffman_encoder_new());
    StaticHuffmanDecoderOwner decoder(static_huffman_decoder_new());
    for (const std::string& path : files) {
        const Bytes data = read_whole(path.c_str());
        const std::string gz6 = "/tmp/pemrix-encode-bench.6.gz", gz9 = "/tmp/pemrix-encode-bench.9.gz";
        std::vector<Figure> figures;
        // The gzip rows must come first: the code below addresses them as figures[0] and
        // figures[1], and configuration k as figures[k + 2].
        figures.push_back({"gzip -6"});
        figures.push_back({"gzip -9"});
        struct Config {
            int method, effort, threads;
        };
        std::vector<Config> configs;
        for (int m : methods) {
            for (int e : efforts) {
                configs.push_back({m, e, 1});
                // A thread count of 0 or 1 adds no second row. With methods 5, efforts 1,6 and 4
                // threads the list is (5,1,1), (5,1,4), (5,6,1), (5,6,4), which fill rows 2 to 5.
                if (threads > 1) configs.push_back({m, e, threads});
            }
        }
        for (const Config& c : configs) {
            figures.push_back({"-lh" + std::to_string(c.method) + "- e" + std::to_string(c.effort) + " t" +
                               std::to_string(c.threads)});
        }
        // Each run passes once through all the coders, so a slow drift in the machine's speed
        // touches all rows rather than just one.
        for (int run = 0; run < runs; ++run) {
            figures[0].encode.push_back(run_process({"gzip", "-6", "-c"}, path.c_str(), gz6.c_str()));
            // Needs the .gz file that the line above has just written.
            figures[0].decode.push_back(run_process({"gzip", "-d", "-c"}, gz6.c_str(), "/dev/null"));
            figures[1].encode.push_back(run_process({"gzip", "-9", "-c"}, path.c_str(), gz9.c_str()));
            figures[1].decode.push_back(run_process({"gzip", "-d", "-c"}, gz9.c_str(), "/dev/null"));
            for (size_t k = 0; k < configs.size(); ++k) {
                const Config& c = configs[k];
                const std::string id = "-lh" + std::to_string(c.method) + "-";
                const StaticHuffmanParams* params = static_huffman_params(id.c_str());
                testing_support::MemorySource source;
                source.data = data.data();
                source.size = data.size();
                testing_support::MemorySink sink;
                // Reserved before the clock starts, to keep most buffer growth out of the timed
                // part; output larger than half the input can still make the buffer grow there.
                sink.bytes.reserve(data.size() / 2);
                // A reference, not a copy: it is empty here and shows the packed bytes once the
                // encoder has filled the sink.
                const Bytes& packed = sink.bytes;
                EncodeRequest request{testing_support::memory_source(&source), testing_support::memory_sink(&sink), false,
                                      ProgressObserver{nullptr, nullptr}, c.threads,
                                      engine_thread_launcher()};
                Clock::time_point start = Clock::now();
                CodecResult r = static_huffman_encode(coder.get(), params, c.effort, request);
                figures[k + 2].encode.push_back(seconds_since(start));
                if (r.status != CODEC_OK) {
                    std::fprintf(stderr, "encoding failed\n");
                    return 1;
                }
                // Set again on each run, so the table shows the size from the last one.
                figures[k + 2].size = packed.size();
                testing_support::MemorySource in;
                in.data = packed.data();
                in.size = packed.size();
                DecodeRequest d{testing_support::memory_source(&in), (int64_t)packed.size(), (int64_t)data.size(),
                                ByteSink{nullptr, discard_write}, false, ProgressObserver{nullptr, nullptr}};
                start = Clock::now();
                CodecResult dr = static_huffman_decode(decoder.get(), params, d);
                figures[k + 2].decode.push_back(seconds_since(start));
                // The decoded bytes are discarded, so matching the encoder's CRC is what checks
                // their content here.
                if (dr.status != CODEC_OK || dr.crc != r.crc) {
                    std::fprintf(stderr, "decoding failed\n");
                    return 1;
                }
            }
        }
        // Read after the runs, outside any timing; each file holds the output of the last run.
        figures[0].size = file_size(gz6);
        figures[1].size = file_size(gz9);
        std::printf("%s: %zu bytes, medians of %d runs\n", label_of(path).c_str(), data.size(), runs);
        std::printf("  %-16s %10s %7s %10s %10s\n", "", "size", "ratio", "enc MB/s", "dec MB/s");
        for (const Figure& f : figures) {
            // Both speeds divide the original size by the median time, decoding included, which
            // keeps the rows comparable whatever their packed size. The ratio is packed to
            // original: 250 bytes from 1000 print as 25.00%.
            std::printf("  %-16s %10zu %6.2f%% %10.1f %10.1f\n", f.what.c_str(), f.size,
                        100.0 * (double)f.size / (double)data.size(), mb_per_s(data.size(), median(f.encode)),
                        mb_per_s(data.size(), median(f.decode)));
        }
        // Shows each file's table as soon as it is done, even when the output goes to a pipe or a
        // file.
        std::fflush(stdout);
    }
    return 0;
}
