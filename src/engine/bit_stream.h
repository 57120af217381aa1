// The bit output and input of the "-lh1-" coders, inline for their loops. Bits travel most
// significant first; both sides keep them in a 64-bit word, top bit next.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr int BIT_OUTPUT_BYTES = 16384;
constexpr int BIT_INPUT_BYTES = 16384;

struct BitOutput {
    uint64_t bits;     // pending bits from the top down
    int32_t pending;   // 0 to 7 between calls
    int32_t fill;      // bytes collected in bit_output_bytes
    FILE* stream;
};

struct BitInput {
    uint64_t bits;         // unread bits from the top down
    int32_t count;         // how many of them are valid
    const uint8_t* next;   // first byte not yet taken into bits
    const uint8_t* end;    // end of the bytes read (zeros follow once the stream ended)
    FILE* stream;
    bool stream_ended;
};

extern BitOutput bit_output;
extern BitInput bit_input;
extern uint8_t bit_output_bytes[BIT_OUTPUT_BYTES + 8];
extern uint8_t bit_input_bytes[BIT_INPUT_BYTES + 8];
extern int32_t packed_count;

void drain_bit_output();  // writes the collected bytes to the stream
void reload_bit_input();  // keeps the untaken bytes and reads more (zeros after the end)

inline uint64_t load_big_endian(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}

// Appends the low length bits of code (1 to 56 bits).
inline void put_code(uint64_t code, int length) {
    BitOutput& out = bit_output;
    out.bits |= code << (64 - out.pending - length);
    out.pending += length;
    uint64_t word = __builtin_bswap64(out.bits);
    std::memcpy(bit_output_bytes + out.fill, &word, 8);
    int whole = out.pending >> 3;
    out.fill += whole;
    packed_count += whole;
    out.bits <<= whole * 8;
    out.pending &= 7;
    if (out.fill >= BIT_OUTPUT_BYTES) drain_bit_output();
}

// Makes at least 56 bits valid.
inline void fill_bits() {
    BitInput& in = bit_input;
    if (in.end - in.next < 8) reload_bit_input();
    in.bits |= load_big_endian(in.next) >> in.count;
    in.next += (63 - in.count) >> 3;
    in.count |= 56;
}

// Drops used bits after a fill_bits (never more than were valid).
inline void take_bits(int used) {
    BitInput& in = bit_input;
    if (used > in.count) used = in.count;
    in.bits <<= used;
    in.count -= used;
}
