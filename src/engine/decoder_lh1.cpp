// The "-lh1-" decoder. The history and the decoded bytes share one flat buffer: 4096 bytes
// of history, then a block of output that is written out (with its CRC) when full, after
// which the last 4096 bytes become the history of the next block. Matches never wrap.
#include <cstring>

#include "base/settings.h"
#include "engine/bit_stream.h"
#include "engine/copy.h"
#include "engine/crc.h"
#include "engine/decoder.h"
#include "engine/match_copy.h"
#include "engine/model.h"
#include "engine/model_steps.h"
#include "engine/progress.h"
#include "engine/window.h"

namespace {

constexpr int MELT_BLOCK = 32768;
// Room behind the block for a whole match copied eight bytes at a time.
constexpr int MELT_SLACK = LOOKAHEAD + 8;
alignas(64) uint8_t melt_buffer[WINDOW_SIZE + MELT_BLOCK + MELT_SLACK];

// The history before the first byte: the window positions from the write position 4036 on,
// that is 60 zeros (positions 4036 to 4095), then 4036 spaces (positions 0 to 4035).
void reset_history() {
    std::memset(melt_buffer, 0, LOOKAHEAD);
    std::memset(melt_buffer + LOOKAHEAD, ' ', WINDOW_SIZE - LOOKAHEAD);
}

}  // namespace

void decode_lh1() {
    start_model();
    reset_history();
    if (expected_size <= 0) return;
    int32_t count = 0;
    uint8_t* const block = melt_buffer + WINDOW_SIZE;
    uint8_t* at = block;
    while (count < expected_size) {
        if (at >= block + MELT_BLOCK) {
            put_decoded_block(block, (int32_t)(at - block));
            std::memmove(melt_buffer, at - WINDOW_SIZE, WINDOW_SIZE);
            at = block;
        }
        fill_bits();
        int used;
        uint16_t nodes[32];
        int symbol = symbol_in_bits(bit_input.bits, &used, nodes);
        count_symbol_below(symbol, nodes, used);
        if (symbol < 256) {
            take_bits(used);
            *at++ = (uint8_t)symbol;
            count++;
        } else {
            int position_used;
            unsigned position = position_in_bits(bit_input.bits << used, &position_used);
            take_bits(used + position_used);
            unsigned length = (unsigned)(symbol - 255 + MATCH_THRESHOLD);
            copy_match(at, position + 1, length);
            at += length;
            count += (int32_t)length;
        }
        if (!settings.quiet) progress_tick(count);  // no call per step while nothing is shown
    }
    put_decoded_block(block, (int32_t)(at - block));
}

uint16_t melt_lh1(FILE* archive, FILE* output, int32_t original_size, const char* name) {
    set_bit_input(archive);
    set_decoded_output(output);
    expected_size = original_size;
    crc_reset();
    progress_start(name, original_size, settings.test_only ? "Testing" : "Melting");
    decode_lh1();
    progress_end_melt(name, settings.test_only ? "Tested  " : "Melted  ");
    return running_crc;
}
