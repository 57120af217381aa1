// Running the "-lh1-" coder as the commands run it (over streams, with the settings and the
// display) on byte vectors, and reading a packed stream back as its literals and matches.
#pragma once
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/settings.h"
#include "coding/member_coding.h"
#include "engine/model_steps.h"
#include "io_streams.h"

namespace lh1_harness {

using namespace pemrix;

using testing_support::Bytes;

struct Frozen {
    Bytes packed;         // what freeze_member wrote
    int32_t original;     // its out-arguments
    int32_t packed_size;
    uint16_t crc;
};

// freeze_member over data; size -1 stands for data's size.
inline Frozen freeze(const Bytes& data, int32_t size = -1) {
    FILE* in = io_streams::stream_holding(data);
    FILE* out = std::tmpfile();
    Frozen result{};
    result.original = result.packed_size = -1;
    result.crc = freeze_member(in, out, size < 0 ? (int32_t)data.size() : size, &result.original,
                               &result.packed_size, "member");
    result.packed = io_streams::stream_contents(out);
    std::fclose(in);
    std::fclose(out);
    return result;
}

struct Melted {
    Bytes output;  // what melt_lh1 wrote
    uint16_t crc;
    bool damaged;  // the decoding needed more than the packed bytes and stopped
};

inline Melted melt(const Bytes& packed, int32_t original_size) {
    FILE* in = io_streams::stream_holding(packed);
    FILE* out = std::tmpfile();
    Melted result{};
    MeltResult melted = melt_lh1(MemberData{in, (int64_t)packed.size(), original_size, "member", settings.text_mode != 0}, out);
    result.crc = melted.crc;
    result.damaged = melted.damaged;
    result.output = io_streams::stream_contents(out);
    std::fclose(in);
    std::fclose(out);
    return result;
}

// One step of a packed stream: a literal byte, or a match with its distance.
struct Step {
    int length;    // 0 for a literal
    int value;     // the literal byte, or the match's distance (1 to 4096)
    bool operator==(const Step&) const = default;
};

inline Step literal(char c) { return Step{0, (uint8_t)c}; }
inline Step match(int length, int distance) { return Step{length, distance}; }

inline std::string describe(const std::vector<Step>& steps) {
    std::string text;
    for (const Step& s : steps) {
        text += s.length == 0 ? "L" + std::to_string(s.value) : "M" + std::to_string(s.length) + "@" +
                                                                    std::to_string(s.value);
        text += ' ';
    }
    return text;
}

// The steps of a packed stream that decodes to original_size bytes, read with the model's
// own symbol and position decoding.
inline std::vector<Step> steps_of(const Bytes& packed, int32_t original_size) {
    io_streams::MemorySource source = io_streams::source_over(packed);
    auto in = std::make_unique<BitInput>();
    auto model = std::make_unique<HuffmanModel>();
    start_bit_input(*in, io_streams::memory_source(&source), (int64_t)packed.size());
    start_model(*model);
    std::vector<Step> steps;
    for (int32_t count = 0; count < original_size;) {
        int symbol = decode_symbol(*model, *in);
        if (symbol < 256) {
            steps.push_back(literal((char)symbol));
            count++;
        } else {
            int length = symbol - 253;
            steps.push_back(match(length, (int)decode_position(*in) + 1));
            count += length;
        }
    }
    return steps;
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace lh1_harness
