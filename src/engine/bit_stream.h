// The bit output and input of the "-lh1-" coders, inline for their loops, and the word of
// bits that the "-lh1-" input and the static-Huffman decoder's reader share. Bits travel
// most significant first; both sides keep them in a 64-bit word, top bit next. The output
// collects bytes in a block for its sink; the input reads at most the member's packed size
// from its source and then supplies zero bits for the few bytes a valid stream may look at.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/codec_io.h"

namespace pemrix {

constexpr int BIT_OUTPUT_BYTES = 16384;
constexpr int BIT_INPUT_BYTES = 16384;
// Zero bytes placed behind the packed data. The input word reaches at most 8 bytes beyond
// the last bit taken, so a valid stream never asks for more; a stream that does is damaged.
constexpr int BIT_INPUT_PAD = 16;

struct BitOutput {
    uint64_t bits;         // pending bits from the top down
    int32_t pending;       // 0 to 7 between calls
    int32_t fill;          // bytes collected in bytes
    int64_t packed_count;  // bytes put out so far
    ByteSink sink;
    CodecStatus status;    // CODEC_WRITE_ERROR once the sink failed (later bytes are dropped)
    uint8_t bytes[BIT_OUTPUT_BYTES + 8];
};

inline uint64_t load_big_endian(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return __builtin_bswap64(word);
}

// What a decoder reads bits from: the unread bits, topped up from a byte buffer eight bytes
// at a time by one 64-bit load. Each reader refills the buffer its own way (and knows its
// own end of the data); the buffer always holds at least eight readable bytes from next.
struct BitWord {
    uint64_t bits;         // unread bits from the top down
    int32_t count;         // how many of them are valid
    const uint8_t* next;   // first byte not yet taken into bits
    const uint8_t* end;    // end of the bytes in the buffer
};

// Fewer than eight bytes from next: the buffer is refilled before the next top-up.
inline bool word_runs_low(const BitWord& w) {
    return w.end - w.next < 8;
}

// Makes at least 56 bits valid.
inline void top_up_word(BitWord& w) {
    w.bits |= load_big_endian(w.next) >> w.count;
    w.next += (63 - w.count) >> 3;
    w.count |= 56;
}

// Drops used bits (at most the valid ones).
inline void drop_bits(BitWord& w, int used) {
    w.bits <<= used;
    w.count -= used;
}

// Moves the bytes not yet taken into bits to the start of buffer; returns their number.
inline size_t keep_untaken_bytes(const BitWord& w, uint8_t* buffer) {
    size_t kept = (size_t)(w.end - w.next);
    std::memmove(buffer, w.next, kept);
    return kept;
}

struct BitInput {
    BitWord word;
    ByteSource source;
    int64_t remaining;     // packed bytes not yet read from the source
    bool padded;           // the zeros behind the packed data are in the buffer
    bool overrun;          // decoding needed input beyond the packed data and its padding
    CodecStatus status;    // CODEC_READ_ERROR once the source failed
    uint8_t bytes[BIT_INPUT_BYTES + BIT_INPUT_PAD + 8];
};

void start_bit_output(BitOutput& out, ByteSink sink);
void drain_bit_output(BitOutput& out);  // hands the collected bytes to the sink
// Appends the top n bits of bits (n from 1 to 16).
void put_bits(BitOutput& out, int n, uint16_t bits);
// Writes the last partial byte, if any, and drains.
void flush_bits(BitOutput& out);

void start_bit_input(BitInput& in, ByteSource source, int64_t packed_size);
void reload_bit_input(BitInput& in);  // keeps the untaken bytes and reads more
int get_bit(BitInput& in);
int get_byte(BitInput& in);
int get_bits(BitInput& in, int n);  // n from 1 to 8

// Appends the low length bits of code (1 to 56 bits).
inline void put_code(BitOutput& out, uint64_t code, int length) {
    out.bits |= code << (64 - out.pending - length);
    out.pending += length;
    uint64_t word = __builtin_bswap64(out.bits);
    std::memcpy(out.bytes + out.fill, &word, 8);
    int whole = out.pending >> 3;
    out.fill += whole;
    out.packed_count += whole;
    out.bits <<= whole * 8;
    out.pending &= 7;
    if (out.fill >= BIT_OUTPUT_BYTES) drain_bit_output(out);
}

// Makes at least 56 bits valid.
inline void fill_bits(BitInput& in) {
    if (word_runs_low(in.word)) reload_bit_input(in);
    top_up_word(in.word);
}

// Drops used bits after a fill_bits (never more than were valid).
inline void take_bits(BitInput& in, int used) {
    if (used > in.word.count) used = in.word.count;
    drop_bits(in.word, used);
}

}  // namespace pemrix
