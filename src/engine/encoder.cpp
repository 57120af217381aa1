// The "-lh1-" coding loop: the window slides over the source, each position's string goes
// into the match finder, and every step sends a literal or a match through the model.
#include "engine/encoder.h"

#include <cstring>

#include "base/settings.h"
#include "engine/bit_stream.h"
#include "engine/copy.h"
#include "engine/crc.h"
#include "engine/match_finder.h"
#include "engine/model.h"
#include "engine/model_steps.h"
#include "engine/progress.h"
#include "engine/window.h"

namespace {

uint8_t source_block[COPY_CHUNK];
int32_t source_next;
int32_t source_end;
bool source_done;

// The next source byte, or -1 once the source has ended.
inline int next_source_byte() {
    if (source_next == source_end) {
        if (source_done) return -1;
        source_end = read_source_block(source_block, COPY_CHUNK);
        source_next = 0;
        if (source_end <= 0) {
            source_end = 0;
            source_done = true;
            return -1;
        }
    }
    return source_block[source_next++];
}

// Every member starts from the same window, so its output never depends on an earlier one:
// 4036 spaces, 60 zeros, and the mirror of the first 59 positions.
void reset_window() {
    std::memset(window, ' ', WINDOW_SIZE - LOOKAHEAD);
    std::memset(window + WINDOW_SIZE - LOOKAHEAD, 0, LOOKAHEAD);
    std::memcpy(window + WINDOW_SIZE, window, LOOKAHEAD - 1);
}

inline void send_literal(int byte) {
    int code_length;
    uint32_t code = code_of_symbol(byte, &code_length);
    count_symbol(byte);
    put_code(code, code_length);
}

inline void put_window_byte(int position, int byte) {
    window[position] = (uint8_t)byte;
    if (position < LOOKAHEAD - 1) window[position + WINDOW_SIZE] = (uint8_t)byte;
}

// Two bytes of a match at once, when the steps allow it: the strings that enter the trees
// (at r + 1 and r + 2) belong to different trees, and the string that leaves second (at
// s + 1) is not in the first one's tree. Then deleting s + 1 early changes nothing for the
// insertion at r + 1 (no string in a tree covers the bytes written), and the two insertions
// can search side by side. False (nothing done) otherwise; needs two bytes in the block.
inline bool slide_two_bytes(int s, int r) {
    int s2 = (s + 1) & (WINDOW_SIZE - 1);
    unsigned r1 = (unsigned)(r + 1) & (WINDOW_SIZE - 1);
    unsigned r2 = (unsigned)(r + 2) & (WINDOW_SIZE - 1);
    unsigned tree1 = root_of_string(window + r1);
    if (root_of_string(window + r2) == tree1) return false;
    if (tree_parent[s2] != NO_NODE && root_of_string(window + s2) == tree1) return false;
    int c1 = source_block[source_next];
    int c2 = source_block[source_next + 1];
    source_next += 2;
    delete_string(s);
    delete_string(s2);
    put_window_byte(s, c1);
    put_window_byte(s2, c2);
    insert_two_strings(r1, r2);
    return true;
}

// A match: its length symbol, then its position, in one write.
inline void send_match(int length, unsigned position) {
    int symbol = length + 255 - MATCH_THRESHOLD;
    int code_length;
    uint32_t code = code_of_symbol(symbol, &code_length);
    count_symbol(symbol);
    unsigned upper = position >> 6;
    unsigned position_length = position_code_length[upper];
    uint64_t position_code_bits =
        ((uint64_t)(position_code[upper] >> (8 - position_length)) << 6) | (position & 0x3F);
    put_code(((uint64_t)code << (position_length + 6)) | position_code_bits,
             code_length + (int)position_length + 6);
}

}  // namespace

void encode_lh1() {
    if (expected_size == 0) return;
    source_next = source_end = 0;
    source_done = false;
    start_model();
    init_tree();
    reset_window();
    int s = 0;
    int r = WINDOW_SIZE - LOOKAHEAD;
    int len = 0;
    int c;
    while (len < LOOKAHEAD && (c = next_source_byte()) != -1) window[r + len++] = (uint8_t)c;
    if (len == 0) return;  // the source shrank to nothing: no data at all
    int32_t count = len;
    // The strings that begin in the initial spaces, then the first string of the source.
    for (int i = 1; i <= LOOKAHEAD; i++) insert_string(r - i);
    insert_string(r);
    do {
        if (match_length > len) match_length = len;
        if (match_length <= MATCH_THRESHOLD) {
            match_length = 1;
            send_literal(window[r]);
        } else {
            send_match(match_length, (unsigned)match_position);
        }
        int last = match_length;
        int i = 0;
        for (; i < last; i++) {
            if (i + 1 < last && source_next + 1 < source_end && slide_two_bytes(s, r)) {
                s = (s + 2) & (WINDOW_SIZE - 1);
                r = (r + 2) & (WINDOW_SIZE - 1);
                i++;
                continue;
            }
            if ((c = next_source_byte()) == -1) break;
            delete_string(s);
            put_window_byte(s, c);
            s = (s + 1) & (WINDOW_SIZE - 1);
            r = (r + 1) & (WINDOW_SIZE - 1);
            insert_string(r);
        }
        count += i;
        if (!settings.quiet) progress_tick(count);  // no call per step while nothing is shown
        // The source has ended: the look-ahead shrinks instead.
        while (i++ < last) {
            delete_string(s);
            s = (s + 1) & (WINDOW_SIZE - 1);
            r = (r + 1) & (WINDOW_SIZE - 1);
            if (--len) insert_string(r);
        }
    } while (len > 0);
    flush_bits();
}

uint16_t freeze_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                       const char* name) {
    set_bit_output(output);
    set_source_stream(source);
    expected_size = size;
    packed_count = 0;
    crc_reset();
    progress_start(name, size, "Freezing");
    encode_lh1();
    int64_t percentage = source_count > 0 ? (int64_t)packed_count * 100 / source_count : 100;
    progress_end_freeze(name, "Frozen", (int16_t)(percentage < INT16_MAX ? percentage : INT16_MAX));
    *packed = packed_count;
    *original = source_count;
    return running_crc;
}
