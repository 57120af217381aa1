// A plain, slow decoder of "-lh4-" to "-lh7-" member data for the tests, written from the
// format note alone (it shares nothing with the engine), which also reports where a stream
// leaves the safest reading of the rules that a careful writer keeps: no block count of 0, a
// set of one used symbol in the single-symbol form with a symbol of its alphabet, every other
// set complete, no length above 16, no offset of the window size or more, no length list
// longer than announced, the last block ending exactly at the original size and the data
// ending with the last bits it needs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

struct PlainDecoded {
    Bytes output;
    std::string damage;   // why the data is damaged as the note reads it; empty when sound
    std::string unsafe;   // the first writer's rule it breaks although it decodes; empty when none
    int blocks = 0;
    size_t largest_offset = 0;   // the farthest match seen (offset + 1 bytes back)
    size_t longest_match = 0;
};

// method: "-lh4-", "-lh5-", "-lh6-" or "-lh7-".
PlainDecoded plain_static_huffman_decode(const std::string& method, const Bytes& packed, uint64_t original_size);

}  // namespace testing_support
