// The adaptive model, the position code and the bit streams of "-lh1-".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/model_steps.h"
#include "io_streams.h"

using namespace pemrix;

using testing_support::Bytes;

namespace {

// Collects what the bit output writes.
class BitSink {
  public:
    explicit BitSink(BitOutput& out) { start_bit_output(out, io_streams::memory_sink(&sink_)); }
    Bytes bytes() { return sink_.bytes; }

  private:
    io_streams::MemorySink sink_;
};

// Feeds the bit input with data as the member's whole packed data.
class BitSource {
  public:
    BitSource(BitInput& in, const Bytes& data) : data_(data), source_(io_streams::source_over(data_)) {
        start_bit_input(in, io_streams::memory_source(&source_), (int64_t)data_.size());
    }

  private:
    Bytes data_;
    io_streams::MemorySource source_;
};

// "110001100" -> the bytes it fills, zero-padded.
Bytes packed_bits(const std::string& bits) {
    Bytes out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) {
        if (bits[i] == '1') out[i / 8] |= (uint8_t)(0x80 >> (i % 8));
    }
    return out;
}

class Lh1Model : public ::testing::Test {
  protected:
    void SetUp() override { start_model(model); }
    HuffmanModel model;
    BitOutput out;
    BitInput in;
};

TEST_F(Lh1Model, FreshModelCodes) {
    struct Case {
        int symbol;
        std::string code;
    };
    const Case cases[] = {
        {0, "110001100"},   // the lowest symbols have 9-bit codes
        {115, "111111111"},
        {116, "00000000"},  // from 116 on, 8 bits
        {255, "10001011"},
        {256, "10001100"},  // the first match length
        {313, "11000101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        start_model(model);
        {
            BitSink sink(out);
            encode_symbol(model, out, c.symbol);
            flush_bits(out);
            EXPECT_EQ(sink.bytes(), packed_bits(c.code));
            EXPECT_EQ(out.packed_count, (int64_t)packed_bits(c.code).size());
        }
        start_model(model);
        BitSource source(in, packed_bits(c.code));
        EXPECT_EQ(decode_symbol(model, in), c.symbol);
    }
}

TEST_F(Lh1Model, CountingKeepsNodesOrderedAndLinked) {
    // After any sequence of updates the frequencies stay sorted, each inner node weighs the
    // sum of its children, parent links agree with child links, and while the run ends are
    // kept they are where the counts say.
    std::vector<int> symbols;
    for (int i = 0; i < 40000; i++) symbols.push_back((i * 7919 + (i >> 3)) % (i % 5 == 0 ? 314 : 20));
    for (size_t n = 0; n < symbols.size(); n++) {
        update_model(model, symbols[n]);
        SCOPED_TRACE(n);
        if (run_ends_kept(model)) {
            // The kept run ends: the first node holding more than each small count.
            int k = 0;
            for (unsigned f = 0; f < (unsigned)KEPT_RUN_ENDS; f++) {
                while (model.node_freq[k] <= f) k++;
                ASSERT_EQ(model.run_end[f], k) << "count " << f;
            }
        }
        if (n % 997 != 0 && n + 1 != symbols.size()) continue;
        for (int k = 0; k + 1 < NODE_COUNT; k++) ASSERT_LE(model.node_freq[k], model.node_freq[k + 1]);
        ASSERT_EQ(model.node_freq[NODE_COUNT], 0xFFFF);
        for (int k = 0; k < NODE_COUNT; k++) {
            unsigned c = model.node_child[k];
            if (c >= (unsigned)NODE_COUNT) {
                ASSERT_EQ(model.node_parent[c], k);
            } else {
                ASSERT_EQ(model.node_freq[k], model.node_freq[c] + model.node_freq[c + 1]);
                ASSERT_EQ(model.node_parent[c], k);
                ASSERT_EQ(model.node_parent[c + 1], k);
            }
        }
    }
}

TEST_F(Lh1Model, RebuildComesWithThe32455thSymbol) {
    // The root starts at 314; the update that finds it at 0x8000 halves the leaves first
    // (symbol 'A' has 1 + 32454 = 32455 -> 16228, the 313 others keep 1) and then counts.
    for (int i = 0; i < 32454; i++) update_model(model, 'A');
    EXPECT_EQ(model.node_freq[ROOT_NODE], 0x8000);
    update_model(model, 'A');
    EXPECT_EQ(model.node_freq[ROOT_NODE], 16228 + 313 + 1);
    EXPECT_EQ(model.node_freq[model.node_parent['A' + NODE_COUNT]], 16229);
    // The rebuilt tree still codes: a symbol sent now decodes in a model that saw the same.
    Bytes sent;
    {
        BitSink sink(out);
        encode_symbol(model, out, 300);
        encode_symbol(model, out, 'A');
        flush_bits(out);
        sent = sink.bytes();
    }
    start_model(model);
    for (int i = 0; i < 32455; i++) update_model(model, 'A');
    BitSource source(in, sent);
    EXPECT_EQ(decode_symbol(model, in), 300);
    EXPECT_EQ(decode_symbol(model, in), 'A');
}

TEST_F(Lh1Model, PositionCodeFollowsItsRules) {
    const int lengths[][3] = {{0, 0, 3}, {1, 3, 4}, {4, 11, 5}, {12, 23, 6}, {24, 47, 7}, {48, 63, 8}};
    for (const auto& range : lengths) {
        for (int u = range[0]; u <= range[1]; u++) EXPECT_EQ(position_code_length[u], range[2]) << u;
    }
    EXPECT_EQ(position_code[0], 0x00);
    unsigned next = 0;
    for (int u = 0; u < 64; u++) {
        EXPECT_EQ(position_code[u], next) << u;
        next += 1u << (8 - position_code_length[u]);
    }
    EXPECT_EQ(next, 0x100u);
    int with_length[9] = {};
    for (int b = 0; b < 256; b++) {
        int u = position_decode_value[b];
        EXPECT_LE(position_code[u], b);
        EXPECT_LT(b, position_code[u] + (1 << (8 - position_code_length[u])));
        EXPECT_EQ(position_decode_length[b], position_code_length[u]);
        with_length[position_decode_length[b]]++;
    }
    const int expected[9] = {0, 0, 0, 32, 48, 64, 48, 48, 16};
    for (int n = 3; n <= 8; n++) EXPECT_EQ(with_length[n], expected[n]) << n;
}

TEST_F(Lh1Model, PositionsTravelWithTheirCodeLengthPlusSix) {
    struct Case {
        unsigned position;
        std::string bits;
    };
    const Case cases[] = {
        {0, "000" "000000"},
        {4095, "11111111" "111111"},
        {64, "0010" "000000"},
        {0x2C5, "1000" "1" "000101"},  // u = 11: 10001, low bits 000101
        {4035, "11111111" "000011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        Bytes written;
        {
            BitSink sink(out);
            encode_position(out, c.position);
            put_bits(out, 5, 0xA800);  // a marker after the code: 10101
            flush_bits(out);
            written = sink.bytes();
        }
        EXPECT_EQ(written, packed_bits(c.bits + "10101"));
        BitSource source(in, written);
        EXPECT_EQ(decode_position(in), c.position);
        EXPECT_EQ(get_bits(in, 5), 0x15);
    }
    // Every position comes back, one after the other.
    Bytes all;
    {
        BitSink sink(out);
        for (unsigned p = 0; p < 4096; p++) encode_position(out, p);
        flush_bits(out);
        all = sink.bytes();
    }
    BitSource source(in, all);
    for (unsigned p = 0; p < 4096; p++) ASSERT_EQ(decode_position(in), p);
}

TEST_F(Lh1Model, BitOutputPacksMostSignificantFirst) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint16_t>> puts;  // (n, bits)
        Bytes bytes;
        int32_t count_before_flush;  // bytes complete after the puts
    };
    const Case cases[] = {
        {"7 pending, then 16 bits: two bytes out, 7 bits kept",
         {{7, 0xAA00}, {16, 0xF00F}}, {0xAB, 0xE0, 0x1E}, 2},
        {"a full byte", {{8, 0x5A00}}, {0x5A}, 1},
        {"ending on a byte boundary adds no byte", {{3, 0xE000}, {5, 0x0800}}, {0xE1}, 1},
        {"16 bits with nothing pending", {{16, 0x1234}}, {0x12, 0x34}, 2},
        {"bits straddling three bytes",
         {{1, 0x8000}, {16, 0xFFFF}, {1, 0x0000}, {6, 0xFC00}}, {0xFF, 0xFF, 0xBF}, 3},
        {"single bits", {{1, 0x8000}, {1, 0x0000}, {1, 0x8000}}, {0xA0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BitSink sink(out);
        for (const auto& [n, bits] : c.puts) put_bits(out, n, bits);
        EXPECT_EQ(out.packed_count, c.count_before_flush);
        flush_bits(out);
        EXPECT_EQ(out.packed_count, (int64_t)c.bytes.size());
        EXPECT_EQ(sink.bytes(), c.bytes);
    }
}

TEST_F(Lh1Model, BitInputReadsZerosPastTheEnd) {
    BitSource source(in, {0xB5, 0x0F});
    EXPECT_EQ(get_bit(in), 1);
    EXPECT_EQ(get_bits(in, 3), 0x3);  // 011
    EXPECT_EQ(get_byte(in), 0x50);  // 0101 0000
    EXPECT_EQ(get_bits(in, 4), 0xF);
    EXPECT_EQ(get_byte(in), 0);
    EXPECT_EQ(get_bit(in), 0);
    EXPECT_EQ(get_bits(in, 8), 0);
}

TEST_F(Lh1Model, LongBitInputCrossesBlocks) {
    // More bytes than one read-ahead block, read in odd-sized pieces.
    Bytes data = testing_support::noise(100000, 7);
    BitSource source(in, data);
    std::vector<int> widths = {1, 3, 8, 5, 2, 7, 6, 4};
    size_t bit = 0;
    for (size_t i = 0; bit + 8 <= data.size() * 8; i++) {
        int n = widths[i % widths.size()];
        unsigned expected = 0;
        for (int k = 0; k < n; k++, bit++) expected = (expected << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        ASSERT_EQ((unsigned)get_bits(in, n), expected) << bit;
    }
}

}  // namespace
