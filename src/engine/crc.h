// CRC-16 (reflected polynomial 0xA001, initial value 0, no final XOR) over member data.
#pragma once
#include <cstdint>

extern uint16_t crc_table[256];
extern uint16_t running_crc;

// Builds the table once; running_crc = 0, pending LF emptied, source_count = 0.
void crc_reset();
void crc_update_block(const uint8_t* bytes, uint16_t length);
