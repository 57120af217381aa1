// The copy of a match in a decoder's flat history buffer.
#pragma once
#include <cstdint>
#include <cstring>

namespace pemrix {

// Copies length bytes from distance back; bytes are taken in order, so a distance shorter
// than the length repeats what the copy has just written. Writes up to seven bytes beyond
// the match (whole words), which the buffer must have room for.
inline void copy_match(uint8_t* to, unsigned distance, unsigned length) {
    const uint8_t* from = to - distance;
    if (distance >= 8) {
        for (unsigned k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
    } else if (distance == 1) {
        std::memset(to, *from, length);
    } else {
        for (unsigned k = 0; k < length; k++) to[k] = from[k];
    }
}

}  // namespace pemrix
