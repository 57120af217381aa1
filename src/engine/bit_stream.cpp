// The block ends of the bit output and input.
#include "engine/bit_stream.h"

namespace pemrix {

// Sets up, refills and drains the buffers behind the inline bit routines. On output, put_code
// packs bits into a block that drain_bit_output hands to the sink, and flush_bits must come last
// to push out the partial byte. On input, fill_bits calls reload_bit_input when fewer than 8 bytes
// are left, and the getters take bits from the top of the word.
void start_bit_output(BitOutput& out, ByteSink sink) {
    out.bits = 0;
    out.pending = 0;
    out.fill = 0;
    out.packed_count = 0;
    out.sink = sink;
    out.status = CODEC_OK;
}

void drain_bit_output(BitOutput& out) {
    size_t length = (size_t)out.fill;
    // Emptied even after a sink failure, so later codes cannot run past the block.
    out.fill = 0;
    if (length == 0 || out.status != CODEC_OK) return;
    if (out.sink.write(out.sink.context, out.bytes, length) != 0) out.status = CODEC_WRITE_ERROR;
}

// The bits are left-aligned: n = 3 with 0xA000 shifts by 13 and appends 101.
void put_bits(BitOutput& out, int n, uint16_t bits) {
    put_code(out, (uint64_t)(bits >> (16 - n)), n);
}

void flush_bits(BitOutput& out) {
    if (out.pending > 0) {
        // The unused low bits of this last byte are 0.
        out.bytes[out.fill++] = (uint8_t)(out.bits >> 56);
        out.packed_count++;
        out.bits = 0;
        out.pending = 0;
    }
    drain_bit_output(out);
}

void start_bit_input(BitInput& in, ByteSource source, int64_t packed_size) {
    in.word = BitWord{0, 0, in.bytes, in.bytes};
    in.source = source;
    in.remaining = packed_size > 0 ? packed_size : 0;
    in.padded = false;
    in.overrun = false;
    in.status = CODEC_OK;
}

void reload_bit_input(BitInput& in) {
    size_t filled = keep_untaken_bytes(in.word, in.bytes);
    while (filled < 8 && in.remaining > 0) {
        size_t room = BIT_INPUT_BYTES - filled;
        if ((int64_t)room > in.remaining) room = (size_t)in.remaining;
        long got = in.source.read(in.source.context, in.bytes + filled, room);
        if (got <= 0) {
            // A source that ends early is a cut-off member: its data ends here.
            if (got < 0) in.status = CODEC_READ_ERROR;
            in.remaining = 0;
            break;
        }
        filled += (size_t)got;
        in.remaining -= got;
    }
    if (filled < 8 && in.remaining == 0) {
        // Past the packed data every bit is 0; asking past the zeros means damage, and the
        // zeros go on so that the loads stay inside the buffer.
        if (in.padded) in.overrun = true;
        in.padded = true;
        size_t zeros = in.overrun ? sizeof in.bytes - filled : (size_t)BIT_INPUT_PAD;
        std::memset(in.bytes + filled, 0, zeros);
        filled += in.overrun ? BIT_INPUT_BYTES : (size_t)BIT_INPUT_PAD;
    }
    in.word.next = in.bytes;
    in.word.end = in.bytes + filled;
}

int get_bit(BitInput& in) {
    fill_bits(in);
    int bit = (int)(in.word.bits >> 63);
    take_bits(in, 1);
    return bit;
}

int get_byte(BitInput& in) {
    fill_bits(in);
    int byte = (int)(in.word.bits >> 56);
    take_bits(in, 8);
    return byte;
}

int get_bits(BitInput& in, int n) {
    fill_bits(in);
    int bits = (int)(in.word.bits >> (64 - n));
    take_bits(in, n);
    return bits;
}

}  // namespace pemrix
