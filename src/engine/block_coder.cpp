// Cutting a chunk's tokens into blocks and coding each block with its own codes.
#include "engine/block_coder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pemrix {

namespace {

// Turns a chunk's tokens into a bit stream of Huffman-coded blocks. code_blocks counts the symbols
// of each 4096-token segment, finds the cheapest cut by dynamic programming over block_estimate,
// and hands each run of segments to code_block. That counts the run again, builds its codes, and
// writes the count, the length lists and the symbols through collect_bits. The working arrays live
// in BlockCoder, whose frequency arrays serve the search first and the coding afterwards.
// prepare_block_coder has to fill x_log_x before code_blocks runs, and settle_bits writes out the
// bits still pending at the end.
constexpr int CHAR_COUNT_BITS = 9;    // bits of the character lengths' count
constexpr int LENGTH_COUNT_BITS = 5;  // bits of the length lengths' count
// After this many lengths of the length code's list, two bits tell how many zero lengths (0 to 3)
// are skipped.
constexpr int LENGTH_LIST_SPECIAL = 3;
// The limit also keeps char_length_steps inside its alphabet: 16 + 2 is 18, the last of the 19
// length symbols.
constexpr int CODE_LENGTH_LIMIT = 16;

int trimmed(const uint8_t* lengths, int symbols) {
    while (symbols > 0 && lengths[symbols - 1] == 0) --symbols;
    return symbols;
}

int only_used(const uint32_t* frequencies, int symbols) {
    for (int s = 0; s < symbols; ++s) {
        if (frequencies[s] != 0) return s;
    }
    return 0;
}

// Length 7 goes out as 111 0; length 9 has ones = 2 and goes out as 111 110.
void put_length(BitCollector& out, int length) {
    if (length < 7) {
        collect_bits(out, (uint32_t)length, 3);
    } else {
        // 7, then a 1 bit for each length above 7, then a 0 bit.
        const int ones = length - 7;
        collect_bits(out, 7, 3);
        collect_bits(out, ((1u << ones) - 1) << 1, ones + 1);
    }
}

// A length list of the length code or the position code; used counts the symbols in use.
void put_length_list(BitCollector& out, const uint8_t* lengths, int symbols, int used, int single, int count_bits,
                     int special) {
    // A count of 0 marks the next field as the one symbol in use instead of a list; with no symbol
    // in use that field is 0.
    if (used <= 1) {
        collect_bits(out, 0, count_bits);
        collect_bits(out, (uint32_t)single, count_bits);
        return;
    }
    const int n = trimmed(lengths, symbols);
    collect_bits(out, (uint32_t)n, count_bits);
    int i = 0;
    while (i < n) {
        put_length(out, lengths[i++]);
        // i is already past the length just written, so this happens once, after the third one. A
        // list shorter than three has no two-bit field, and a special of -1 turns the field off.
        if (i == special) {
            int zeros = 0;
            while (zeros < 3 && i + zeros < n && lengths[i + zeros] == 0) ++zeros;
            collect_bits(out, (uint32_t)zeros, 2);
            i += zeros;
        }
    }
}

// The character lengths as length-code symbols: 0 for one zero, 1 with four bits for 3 to
// 18 zeros, 2 with nine bits for 20 and more, 19 zeros as 0 then 1; a length l as l + 2.
int char_length_steps(BlockCoder& k, int n) {
    // A step stands for at least one symbol, so steps cannot pass n and arrays of CHAR_SYMBOLS
    // entries are enough.
    int steps = 0;
    int i = 0;
    while (i < n) {
        if (k.char_lengths[i] != 0) {
            k.step_symbol[steps] = (uint8_t)(k.char_lengths[i] + 2);
            k.step_extra[steps++] = 0;
            ++i;
            continue;
        }
        int run = 0;
        while (i + run < n && k.char_lengths[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (int r = 0; r < run; ++r) {
                k.step_symbol[steps] = 0;
                k.step_extra[steps++] = 0;
            }
        } else if (run <= 18) {
            k.step_symbol[steps] = 1;
            k.step_extra[steps++] = (uint16_t)(run - 3);
        } else if (run == 19) {
            // Symbol 1 ends at 18 zeros and symbol 2 begins at 20, so 19 is split: one zero, then
            // extra 15 for 15 + 3 = 18 more.
            k.step_symbol[steps] = 0;
            k.step_extra[steps++] = 0;
            k.step_symbol[steps] = 1;
            k.step_extra[steps++] = 15;
        } else {
            k.step_symbol[steps] = 2;
            k.step_extra[steps++] = (uint16_t)(run - 20);
        }
    }
    return steps;
}

void code_block(BlockCoder& k, int position_symbols, int position_bits, const uint32_t* tokens, int32_t count,
                BitCollector& out) {
    // The arrays still hold sums from code_blocks' search, or the block before, and must start
    // from zero.
    std::memset(k.char_frequency, 0, sizeof k.char_frequency);
    std::memset(k.position_frequency, 0, sizeof k.position_frequency);
    for (int32_t i = 0; i < count; ++i) count_token(k.char_frequency, k.position_frequency, tokens[i]);
    const int chars_used = build_code_lengths(k.char_frequency, CHAR_SYMBOLS, CODE_LENGTH_LIMIT, k.char_lengths, k.scratch);
    const int positions_used =
        build_code_lengths(k.position_frequency, position_symbols, CODE_LENGTH_LIMIT, k.position_lengths, k.scratch);

    collect_bits(out, (uint32_t)count, 16);
    if (chars_used == 1) {
        // One symbol, coded by no bits: the length code is not used at all.
        put_length_list(out, k.length_lengths, LENGTH_SYMBOLS, 0, 0, LENGTH_COUNT_BITS, LENGTH_LIST_SPECIAL);
        collect_bits(out, 0, CHAR_COUNT_BITS);
        collect_bits(out, (uint32_t)only_used(k.char_frequency, CHAR_SYMBOLS), CHAR_COUNT_BITS);
        // With length 0 the token loop spends no bits on this symbol; the field just written
        // already names it.
        k.char_lengths[only_used(k.char_frequency, CHAR_SYMBOLS)] = 0;
        assign_canonical_codes(k.char_lengths, CHAR_SYMBOLS, k.char_codes);
    } else {
        const int n = trimmed(k.char_lengths, CHAR_SYMBOLS);
        const int steps = char_length_steps(k, n);
        std::memset(k.length_frequency, 0, sizeof k.length_frequency);
        for (int s = 0; s < steps; ++s) ++k.length_frequency[k.step_symbol[s]];
        const int lengths_used =
            build_code_lengths(k.length_frequency, LENGTH_SYMBOLS, CODE_LENGTH_LIMIT, k.length_lengths, k.scratch);
        put_length_list(out, k.length_lengths, LENGTH_SYMBOLS, lengths_used,
                        only_used(k.length_frequency, LENGTH_SYMBOLS), LENGTH_COUNT_BITS, LENGTH_LIST_SPECIAL);
        // This happens when all steps share one symbol. If symbols 0 to 255 all have length 8,
        // every step is symbol 10 and takes no bits, while n = 256 still says how many lengths
        // there are.
        if (lengths_used == 1) k.length_lengths[only_used(k.length_frequency, LENGTH_SYMBOLS)] = 0;
        assign_canonical_codes(k.length_lengths, LENGTH_SYMBOLS, k.length_codes);
        collect_bits(out, (uint32_t)n, CHAR_COUNT_BITS);
        for (int s = 0; s < steps; ++s) {
            const int symbol = k.step_symbol[s];
            collect_bits(out, k.length_codes[symbol], k.length_lengths[symbol]);
            if (symbol == 1) collect_bits(out, k.step_extra[s], 4);
            if (symbol == 2) collect_bits(out, k.step_extra[s], CHAR_COUNT_BITS);
        }
        assign_canonical_codes(k.char_lengths, CHAR_SYMBOLS, k.char_codes);
    }
    // A block without matches has positions_used 0, which writes two zero fields of position_bits
    // each.
    put_length_list(out, k.position_lengths, position_symbols, positions_used,
                    only_used(k.position_frequency, position_symbols), position_bits, -1);
    if (positions_used == 1) k.position_lengths[only_used(k.position_frequency, position_symbols)] = 0;
    assign_canonical_codes(k.position_lengths, position_symbols, k.position_codes);

    // A one-symbol code has length 0 now: its symbols take no bits.
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t t = tokens[i];
        const int symbol = token_symbol(t);
        collect_bits(out, k.char_codes[symbol], k.char_lengths[symbol]);
        if (symbol >= 256) {
            const uint32_t offset = (uint32_t)token_offset(t);
            const int p = position_symbol(offset);
            collect_bits(out, k.position_codes[p], k.position_lengths[p]);
            // The symbol gives the offset's highest bit and the rest follow in p - 1 bits: with p
            // = 3, offset 5 leaves 5 - 4 = 1, written as 01.
            if (p > 1) collect_bits(out, offset - (1u << (p - 1)), p - 1);
        }
    }
}

// The estimated bits of a block with these frequencies: the entropy of its symbols and a
// guess at its head.
float block_estimate(const BlockCoder& k, const uint32_t* chars, const uint32_t* positions, int position_symbols) {
    uint32_t total = 0;
    float sum = 0;
    int used = 0;
    for (int s = 0; s < CHAR_SYMBOLS; ++s) {
        total += chars[s];
        sum += k.x_log_x[chars[s]];
        used += chars[s] != 0;
    }
    uint32_t matches = 0;
    float position_sum = 0;
    for (int s = 0; s < position_symbols; ++s) {
        matches += positions[s];
        position_sum += k.x_log_x[positions[s]];
    }
    // n log n less the sum of f log f is the entropy in bits: two symbols seen twice each give 8 -
    // 2 - 2 = 4, one bit apiece. The offsets' extra bits are left out because they are the same
    // for every cut.
    return k.x_log_x[total] - sum + k.x_log_x[matches] - position_sum + 60.0f + 4.5f * (float)used;
}

}  // namespace

// The total is taken before fill moves. With fill 4 and count 11 it is 43: one whole byte is
// written, then three bits at the top of the next. That partial byte is not counted in fill, so
// the size in bytes has to come from the returned total.
int64_t settle_bits(BitCollector& out) {
    const int64_t total = (int64_t)out.fill * 8 + out.count;
    while (out.count >= 8) {
        out.count -= 8;
        out.bytes[out.fill++] = (uint8_t)(out.pending >> out.count);
    }
    if (out.count > 0) out.bytes[out.fill] = (uint8_t)(out.pending << (8 - out.count));
    return total;
}

void prepare_block_coder(BlockCoder& k) {
    // Set by hand, as 0 * log2(0) would give NaN and spoil every sum with an unused symbol.
    k.x_log_x[0] = 0;
    for (int i = 1; i <= BLOCK_SEGMENT * BLOCK_SEGMENTS_MAX; ++i) k.x_log_x[i] = (float)(i * std::log2((double)i));
}

void code_blocks(BlockCoder& k, int position_symbols, int position_bits, const uint32_t* tokens, int32_t count,
                 BitCollector& out) {
    if (count == 0) return;
    // Rounded up, so the last segment may be short: 10000 tokens make segments of 4096, 4096 and
    // 1808.
    const int segments = (int)((count + BLOCK_SEGMENT - 1) / BLOCK_SEGMENT);
    for (int g = 0; g < segments; ++g) {
        std::memset(k.segment_chars[g], 0, sizeof k.segment_chars[g]);
        std::memset(k.segment_positions[g], 0, sizeof k.segment_positions[g]);
        const int32_t end = std::min(count, (int32_t)(g + 1) * BLOCK_SEGMENT);
        for (int32_t i = g * BLOCK_SEGMENT; i < end; ++i) count_token(k.segment_chars[g], k.segment_positions[g], tokens[i]);
    }
    // The cheapest cut into runs of whole segments, by the estimates.
    k.best_cost[0] = 0;
    for (int j = 1; j <= segments; ++j) k.best_cost[j] = 3.0e38f;
    // best_cost[i] is final when the loop gets here, because only starts before i can lower it.
    for (int i = 0; i < segments; ++i) {
        std::memset(k.char_frequency, 0, sizeof k.char_frequency);
        std::memset(k.position_frequency, 0, sizeof k.position_frequency);
        // Each turn adds one more segment to the same sums, so longer blocks are not counted
        // afresh; the bound keeps the total within x_log_x and the 16-bit count.
        for (int j = i + 1; j <= std::min(segments, i + BLOCK_SEGMENTS_MAX); ++j) {
            for (int s = 0; s < CHAR_SYMBOLS; ++s) k.char_frequency[s] += k.segment_chars[j - 1][s];
            for (int s = 0; s < position_symbols; ++s) k.position_frequency[s] += k.segment_positions[j - 1][s];
            const float cost =
                k.best_cost[i] + block_estimate(k, k.char_frequency, k.position_frequency, position_symbols);
            // On a tie the earlier start stays, which favours the longer last block.
            if (cost < k.best_cost[j]) {
                k.best_cost[j] = cost;
                k.best_start[j] = i;
            }
        }
    }
    // The cut's starts, found from the end, go into best_start's front in order.
    int blocks = 0;
    for (int j = segments; j > 0; j = k.best_start[j]) ++blocks;
    int32_t starts[CHUNK_SEGMENTS_MAX + 1];
    int b = blocks;
    // The end mark lets starts[b + 1] close the last block too; to is then cut to count for a
    // short last segment.
    starts[b] = segments;
    for (int j = segments; j > 0; j = k.best_start[j]) starts[--b] = k.best_start[j];
    for (b = 0; b < blocks; ++b) {
        const int32_t from = starts[b] * BLOCK_SEGMENT;
        const int32_t to = std::min(count, starts[b + 1] * BLOCK_SEGMENT);
        code_block(k, position_symbols, position_bits, tokens + from, to - from, out);
    }
}

}  // namespace pemrix
