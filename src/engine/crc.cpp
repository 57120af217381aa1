// CRC-16 of member data, folded eight bytes per step with the same result as the byte step.
#include "engine/crc.h"

#include <cstring>

namespace pemrix {

uint16_t crc_fold(uint16_t crc, const uint8_t* bytes, size_t length) {
    const auto& s = CRC_TABLES.slices;
    uint32_t r = crc;
    while (length >= 8) {
        uint8_t b[8];
        std::memcpy(b, bytes, 8);
        r = s[7][(b[0] ^ r) & 0xFF] ^ s[6][(b[1] ^ (r >> 8)) & 0xFF] ^ s[5][b[2]] ^ s[4][b[3]] ^ s[3][b[4]] ^
            s[2][b[5]] ^ s[1][b[6]] ^ s[0][b[7]];
        bytes += 8;
        length -= 8;
    }
    while (length > 0) {
        r = (r >> 8) ^ s[0][(r ^ *bytes++) & 0xFF];
        --length;
    }
    return (uint16_t)r;
}

}  // namespace pemrix
