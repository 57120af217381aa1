/*
 * Decodes one input with the static Huffman decoder through memory streams, twice: with no limit
 * on the size of a read, then one byte at a time. The first run is checked against the packed
 * size, the original size and the CRC of its output; the second must match its status, output and
 * CRC. Damaged data is a valid outcome, but the limits hold for it as well.
 */
#include <memory>

#include "archive_builder.h"
#include "codec_streams.h"
#include "engine/static_huffman.h"
#include "fuzz_bodies.h"

using namespace pemrix;

namespace {

const char* const METHODS[] = {"-lh4-", "-lh5-", "-lh6-", "-lh7-"};
constexpr size_t HEAD = 4;
constexpr uint8_t SENTINEL = 0xA5;  // bytes behind the packed data, never to be read

struct Run {
    CodecResult result;
    std::vector<uint8_t> output;
    // Counted by the source itself, so it can be held against the consumed count that the decoder
    // reports.
    size_t read;
};

Run decode(const StaticHuffmanParams* params, const std::vector<uint8_t>& input, size_t packed, uint64_t original,
           bool text_mode, size_t piece) {
    // One decoder serves all calls, so state left over from an earlier decode can show up as a
    // difference between the two runs.
    static StaticHuffmanDecoderOwner decoder(static_huffman_decoder_new());
    testing_support::MemorySource source;
    source.data = input.data();
    source.size = input.size();
    source.piece = piece;
    testing_support::MemorySink sink;
    Run run;
    DecodeRequest request{testing_support::memory_source(&source), (int64_t)packed, (int64_t)original,
                          testing_support::memory_sink(&sink), text_mode, ProgressObserver{}};
    run.result = static_huffman_decode(decoder.get(), params, request);
    run.output = std::move(sink.bytes);
    run.read = source.at;
    return run;
}

}  // namespace

bool fuzz_static_huffman_decoder(const uint8_t* data, size_t size) {
    if (size < HEAD) return true;
    const StaticHuffmanParams* params = static_huffman_params(METHODS[data[0] & 3]);
    const bool text_mode = (data[0] & 4) != 0;
    // Only 20 bits count: FF FF FF gives 1048575, and the upper half of data[3] is ignored.
    const uint64_t original = (uint64_t)(data[1] | data[2] << 8 | data[3] << 16) & 0xFFFFF;
    const size_t packed = size - HEAD;
    std::vector<uint8_t> input(data + HEAD, data + size);
    // The source can deliver these 64 bytes while the request still names the smaller packed size.
    // A decoder that goes too far thus gets data, and the count of bytes read gives it away.
    input.resize(packed + 64, SENTINEL);

    Run whole = decode(params, input, packed, original, text_mode, SIZE_MAX);
    if (whole.read > packed) return fuzz_fail("read past the packed size");
    const CodecResult& r = whole.result;
    if ((size_t)r.consumed != whole.read) return fuzz_fail("consumed other than read");
    if ((uint64_t)r.produced > original) return fuzz_fail("produced more than the original size");
    if (r.status != CODEC_OK && r.status != CODEC_DAMAGED) return fuzz_fail("a status other than OK or damaged");
    if (r.status == CODEC_OK && (uint64_t)r.produced != original) return fuzz_fail("OK short of the original size");
    if (original == 0 && (whole.read != 0 || r.crc != 0)) return fuzz_fail("read or CRC for a size of 0");
    if (text_mode) {
        for (uint8_t b : whole.output) {
            if (b == 0x0D || b == 0x1A) return fuzz_fail("text mode wrote a CR or 0x1A byte");
        }
        // Produced counts the dropped bytes too: 41 0D 0A is three produced and two written. The
        // output can therefore only be shorter, and its CRC says nothing about r.crc.
        if (whole.output.size() > (uint64_t)r.produced) return fuzz_fail("wrote more than produced");
    } else {
        if (whole.output.size() != (uint64_t)r.produced) return fuzz_fail("wrote other than produced");
        if (r.crc != testing_support::crc16(whole.output)) return fuzz_fail("CRC differs from the output's");
    }

    // The source's pieces change nothing.
    Run bytewise = decode(params, input, packed, original, text_mode, 1);
    if (bytewise.result.status != r.status || bytewise.output != whole.output || bytewise.result.crc != r.crc) {
        return fuzz_fail("a source of one byte per read decodes otherwise");
    }
    return true;
}
