// CRC-16 (reflected polynomial 0xA001, initial value 0, no final XOR) over member data. The
// tables are built by the compiler, so they are read-only data shared by every thread.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/pemrix_engine.h"

namespace pemrix {

struct CrcTables {
    // slices[k][b]: the register after folding byte b followed by k zero bytes into 0;
    // slices[0] is the byte step's table.
    uint16_t slices[8][256];
};

constexpr CrcTables build_crc_tables() {
    CrcTables t{};
    for (int i = 0; i < 256; ++i) {
        uint16_t r = (uint16_t)i;
        for (int bit = 0; bit < 8; ++bit) r = (r & 1) ? (uint16_t)((r >> 1) ^ 0xA001) : (uint16_t)(r >> 1);
        t.slices[0][i] = r;
    }
    for (int k = 1; k < 8; ++k) {
        for (int i = 0; i < 256; ++i) {
            uint16_t previous = t.slices[k - 1][i];
            t.slices[k][i] = (uint16_t)((previous >> 8) ^ t.slices[0][previous & 0xFF]);
        }
    }
    return t;
}

inline constexpr CrcTables CRC_TABLES = build_crc_tables();
inline constexpr const uint16_t* crc_table = CRC_TABLES.slices[0];

// One byte step of the table-driven register.
inline uint16_t crc_fold_byte(uint16_t crc, uint8_t byte) {
    return (uint16_t)((crc >> 8) ^ crc_table[(crc ^ byte) & 0xFF]);
}

}  // namespace pemrix
