// CRC-16 (reflected polynomial 0xA001, initial value 0, no final XOR) over member data.
#pragma once
#include <cstddef>
#include <cstdint>

extern uint16_t crc_table[256];
extern uint16_t running_crc;

// Builds the table once; running_crc = 0, pending LF emptied, source_count = 0.
void crc_reset();
void crc_update_block(const uint8_t* bytes, uint16_t length);

// The register crc after folding length bytes in order (eight bytes per step); builds the
// table when needed. For blocks of any length: running_crc = crc_fold(running_crc, p, n).
uint16_t crc_fold(uint16_t crc, const uint8_t* bytes, size_t length);

// One byte step of the table-driven register.
inline uint16_t crc_fold_byte(uint16_t crc, uint8_t byte) {
    return (uint16_t)((crc >> 8) ^ crc_table[(crc ^ byte) & 0xFF]);
}
