// "-lz5-" data made by the tests themselves: a small encoder that produces valid streams
// of every item kind, and a byte-by-byte decoder that serves as the oracle for the fast one.
#pragma once
#include <cstdint>
#include <vector>

namespace lz5_fixture {

using Bytes = std::vector<uint8_t>;

// What an encoded stream contains, so that a test can see it exercised what it meant to.
struct Lz5Stats {
    int64_t literals = 0;
    int64_t copies = 0;
    int64_t copies_at_write_position = 0;  // position == write position (distance 4096)
    int64_t overlapping_copies = 0;        // distance shorter than the length
    int64_t wrapping_copies = 0;           // source runs past ring position 4095
    int64_t copies_from_initial = 0;       // bytes that are still the initial window content
};

// The ring content before the first byte: 13 copies of each value, an ascending and a
// descending run, 128 zeros, 128 spaces.
uint8_t initial_ring_byte(int position);

// Greedy encoding of input with copies verified against the ring as the decoder will see
// it. seed varies the choices: sometimes a literal or a shorter copy where a longer copy
// is possible.
Bytes lz5_encode(const Bytes& input, unsigned seed, Lz5Stats* stats = nullptr);

// The decoder step by step: flag byte, items, one byte at a time through the ring; bytes
// past the end of data read as 0xFF.
Bytes lz5_decode_plain(const Bytes& data, int32_t size);

}  // namespace lz5_fixture
