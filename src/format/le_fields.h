// Little-endian numbers at a position of a header buffer.
#pragma once
#include <cstdint>

inline uint16_t load_u16(const uint8_t* at) {
    return (uint16_t)(at[0] | (at[1] << 8));
}

inline uint32_t load_u32(const uint8_t* at) {
    return (uint32_t)load_u16(at) | ((uint32_t)load_u16(at + 2) << 16);
}

inline uint64_t load_u64(const uint8_t* at) {
    return (uint64_t)load_u32(at) | ((uint64_t)load_u32(at + 4) << 32);
}
