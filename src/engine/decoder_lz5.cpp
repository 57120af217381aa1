// The "-lz5-" decoder: groups of a flag byte and eight items, each a literal byte or a copy
// of 3 to 18 bytes from an absolute position of the 4096-byte window.
//
// The window is kept flat: the last 4096 bytes produced lie just before the write index, and
// new bytes are appended behind them until a block is handed to put_decoded_block. A copy
// from ring position p then reads from (write index - distance), distance being how far p
// lies behind the ring write position (4096 when p is the write position itself: the byte
// still there was written 4096 bytes ago). The archive is read in blocks, and every byte
// past the end of the archive reads as 0xFF, also inside a copy item.
#include <cstring>

#include "engine/copy.h"
#include "engine/crc.h"
#include "engine/decoder.h"
#include "engine/progress.h"
#include "engine/window.h"

namespace {

constexpr int32_t RING = 4096;
constexpr int32_t RING_MASK = RING - 1;
constexpr int32_t FIRST_WRITE = 4078;  // ring position of the first byte produced
constexpr int32_t LONGEST_COPY = 18;
constexpr int32_t GROUP_BYTES = 1 + 8 * 2;  // a flag byte and eight copy items at most
constexpr int32_t OUTPUT_BLOCK = 32768;
constexpr int32_t INPUT_BLOCK = 16384;

int32_t lz5_expected_size;
FILE* lz5_input;

uint8_t input_buffer[INPUT_BLOCK];
int32_t input_next;
int32_t input_end;
bool input_ended;

// The history (RING bytes) followed by the block being produced; copies of 8 bytes at a
// time may write a few bytes beyond the end of a copy, into the slack.
uint8_t flat[RING + OUTPUT_BLOCK + 64];

// Makes sure a whole group can be taken from input_buffer without further checks.
void ensure_group_input() {
    if (input_end - input_next >= GROUP_BYTES) return;
    int32_t left = input_end - input_next;
    std::memmove(input_buffer, input_buffer + input_next, (size_t)left);
    input_next = 0;
    input_end = left;
    while (input_end < GROUP_BYTES && !input_ended) {
        size_t got = lz5_input ? std::fread(input_buffer + input_end, 1, (size_t)(INPUT_BLOCK - input_end), lz5_input)
                               : 0;
        if (got == 0) input_ended = true;
        input_end += (int32_t)got;
    }
    if (input_end < GROUP_BYTES) {
        std::memset(input_buffer + input_end, 0xFF, (size_t)(GROUP_BYTES - input_end));
        input_end = GROUP_BYTES;
    }
}

}  // namespace

void init_lz5_window() {
    int32_t p = 0;
    for (int value = 0; value < 256; ++value) {
        for (int k = 0; k < 13; ++k) window[p++] = (uint8_t)value;
    }
    for (int value = 0; value < 256; ++value) window[p++] = (uint8_t)value;
    for (int value = 255; value >= 0; --value) window[p++] = (uint8_t)value;
    std::memset(window + p, 0, 128);
    std::memset(window + p + 128, ' ', 128);
}

void decode_lz5() {
    if (lz5_expected_size == 0) return;
    init_lz5_window();
    if (lz5_expected_size < 0) return;
    // flat[RING - k] holds the ring byte k places behind the write position.
    for (int32_t i = 0; i < RING; ++i) flat[i] = window[(i + FIRST_WRITE - RING) & RING_MASK];
    int32_t f = RING;
    int32_t r = FIRST_WRITE;
    int64_t count = 0;
    const int64_t expected = lz5_expected_size;
    while (count < expected) {
        ensure_group_input();
        const uint8_t* in = input_buffer + input_next;
        unsigned flags = *in++;
        for (int item = 0; item < 8 && count < expected; ++item, flags >>= 1) {
            if (f > RING + OUTPUT_BLOCK - LONGEST_COPY) {
                put_decoded_block(flat + RING, f - RING);
                std::memmove(flat, flat + f - RING, RING);
                f = RING;
            }
            if (flags & 1) {
                flat[f++] = *in++;
                r = (r + 1) & RING_MASK;
                count += 1;
            } else {
                int32_t position = ((in[1] & 0xF0) << 4) | in[0];
                int32_t length = (in[1] & 0x0F) + 3;
                in += 2;
                int32_t distance = (r - position) & RING_MASK;
                if (distance == 0) distance = RING;
                uint8_t* to = flat + f;
                const uint8_t* from = to - distance;
                if (distance >= 8) {
                    for (int32_t k = 0; k < length; k += 8) std::memcpy(to + k, from + k, 8);
                } else {
                    for (int32_t k = 0; k < length; ++k) to[k] = from[k];
                }
                f += length;
                r = (r + length) & RING_MASK;
                count += length;
            }
            progress_tick(count < INT32_MAX ? (int32_t)count : INT32_MAX);
        }
        input_next = (int32_t)(in - input_buffer);
    }
    put_decoded_block(flat + RING, f - RING);
}

uint16_t melt_lz5(FILE* archive, FILE* output, int32_t original_size, const char* name) {
    lz5_input = archive;
    input_next = input_end = 0;
    input_ended = false;
    set_decoded_output(output);
    lz5_expected_size = original_size;
    crc_reset();
    progress_start_melt(name, original_size);
    decode_lz5();
    progress_finish_melt(name);
    return running_crc;
}
