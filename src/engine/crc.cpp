// CRC-16 of member data: one 256-entry table for the byte step, and seven more derived
// from it so that a block is folded eight bytes per step with the same result.
#include "engine/crc.h"

#include <cstring>

#include "engine/copy.h"

uint16_t crc_table[256];
uint16_t running_crc;

namespace {

// crc_slices[k][b]: the register after folding byte b followed by k zero bytes into 0.
uint16_t crc_slices[8][256];
bool crc_table_built = false;

void build_crc_tables() {
    for (int i = 0; i < 256; ++i) {
        uint16_t r = (uint16_t)i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (uint16_t)((r >> 1) ^ 0xA001) : (uint16_t)(r >> 1);
        crc_table[i] = r;
        crc_slices[0][i] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            uint16_t previous = crc_slices[k - 1][i];
            crc_slices[k][i] = (uint16_t)((previous >> 8) ^ crc_table[previous & 0xFF]);
        }
    }
    crc_table_built = true;
}

}  // namespace

void crc_reset() {
    if (!crc_table_built) build_crc_tables();
    running_crc = 0;
    pending_lf = 0;
    source_count = 0;
}

uint16_t crc_fold(uint16_t crc, const uint8_t* bytes, size_t length) {
    if (!crc_table_built) build_crc_tables();
    uint32_t r = crc;
    while (length >= 8) {
        uint8_t b[8];
        std::memcpy(b, bytes, 8);
        r = crc_slices[7][(b[0] ^ r) & 0xFF] ^ crc_slices[6][(b[1] ^ (r >> 8)) & 0xFF] ^ crc_slices[5][b[2]] ^
            crc_slices[4][b[3]] ^ crc_slices[3][b[4]] ^ crc_slices[2][b[5]] ^ crc_slices[1][b[6]] ^
            crc_slices[0][b[7]];
        bytes += 8;
        length -= 8;
    }
    while (length > 0) {
        r = (r >> 8) ^ crc_table[(r ^ *bytes++) & 0xFF];
        --length;
    }
    return (uint16_t)r;
}

void crc_update_block(const uint8_t* bytes, uint16_t length) {
    running_crc = crc_fold(running_crc, bytes, length);
}
