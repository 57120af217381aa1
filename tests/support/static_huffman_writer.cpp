/*
 * Turns bytes into static-Huffman member data by way of a list of tokens. lh_tokens parses the
 * data into literals and matches, then lh_code_tokens cuts the tokens into blocks, which put_block
 * codes into one shared BitWriter, so a block may start in the middle of a byte. A block's tokens
 * are walked twice: once to count symbols and build the codes, once to write the symbols after the
 * tables. The optional report is filled along the way. lh_expand replays tokens without any
 * coding, so the matcher can be checked apart from the bit stream.
 */
#include "static_huffman_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <queue>
#include <stdexcept>

namespace testing_support {

// Offsets up to window - 1 give position symbols 0 to window_bits, so position_codes must be at
// least window_bits + 1. position_bits must hold the count itself: 14 fits in 4 bits, 16 and 17
// need 5.
const LhMethod LH_METHODS[4] = {
    {"-lh4-", 12, 14, 4},
    {"-lh5-", 13, 14, 4},
    {"-lh6-", 15, 16, 5},
    {"-lh7-", 16, 17, 5},
};

namespace {

using Bytes = std::vector<uint8_t>;

// 256 literals plus the 254 match lengths 3 to 256.
constexpr int NC = 510;
// Three zero-run symbols (0 to 2) plus the lengths 1 to 16, stored as 3 to 18.
constexpr int NT = 19;
constexpr int CBIT = 9;
constexpr int TBIT = 5;
constexpr int MIN_MATCH = 3;
constexpr int MAX_MATCH = 256;
constexpr int LENGTH_LIMIT = 16;

int bit_length(uint32_t value) {
    int n = 0;
    while (value != 0) {
        ++n;
        value >>= 1;
    }
    return n;
}

// Position symbol of an offset: 0 for offset 0, else the offset's bit length.
int position_symbol(uint32_t offset) {
    return bit_length(offset);
}

// *only receives the last symbol in use and stays untouched when there is none, so the caller must
// set it first.
int used_symbols(const std::vector<uint32_t>& frequencies, int* only) {
    int used = 0;
    for (size_t s = 0; s < frequencies.size(); ++s) {
        if (frequencies[s] != 0) {
            ++used;
            *only = (int)s;
        }
    }
    return used;
}

// A code: its lengths and codes, or a single symbol that takes no bits.
struct Code {
    std::vector<uint8_t> lengths;
    std::vector<uint32_t> codes;
    int single = -1;  // the symbol of a one-symbol code
};

// With no symbol in use the result is a one-symbol code for symbol 0. A block of literals has such
// a position code. In both one-symbol cases lengths and codes stay empty, so test single before
// indexing them.
Code code_for(const std::vector<uint32_t>& frequencies) {
    Code code;
    int only = 0;
    int used = used_symbols(frequencies, &only);
    if (used <= 1) {
        code.single = only;
        return code;
    }
    code.lengths = huffman_code_lengths(frequencies, LENGTH_LIMIT);
    code.codes = canonical_codes(code.lengths);
    return code;
}

void put_symbol(BitWriter& out, const Code& code, int symbol) {
    if (code.single >= 0) {
        // A one-symbol code writes nothing, so a wrong symbol would vanish silently from the
        // stream without this check.
        if (symbol != code.single) throw std::logic_error("symbol outside a one-symbol code");
        return;
    }
    if (code.lengths[(size_t)symbol] == 0) throw std::logic_error("symbol without a code");
    out.put(code.codes[(size_t)symbol], code.lengths[(size_t)symbol]);
}

size_t trimmed_count(const std::vector<uint8_t>& lengths) {
    size_t n = lengths.size();
    while (n > 0 && lengths[n - 1] == 0) --n;
    return n;
}

// The list form of the code of code lengths and of the position code.
void put_length_list(BitWriter& out, const Code& code, int nbit, int special) {
    // A count of 0 announces the one-symbol form; the symbol follows in the same width.
    if (code.single >= 0) {
        out.put(0, nbit);
        out.put((uint32_t)code.single, nbit);
        return;
    }
    const size_t n = trimmed_count(code.lengths);
    out.put((uint32_t)n, nbit);
    size_t i = 0;
    while (i < n) {
        const int length = code.lengths[i++];
        // Lengths below 7 take three bits. From 7 on, 111 is followed by length - 7 one bits and a
        // closing zero: 9 becomes 111 110.
        if (length < 7) {
            out.put((uint32_t)length, 3);
        } else {
            out.put(7, 3);
            for (int k = 7; k < length; ++k) out.put(1, 1);
            out.put(0, 1);
        }
        // i has already moved on, so with special 3 this runs right after the third length. The
        // two-bit count is written even when no zeros follow, because the reader expects the field
        // there. The position code passes -1, which i never equals.
        if ((int)i == special) {
            uint32_t zeros = 0;
            while (zeros < 3 && i + zeros < n && code.lengths[i + zeros] == 0) ++zeros;
            out.put(zeros, 2);
            i += zeros;
        }
    }
}

// The character-and-length lengths as symbols of the code of code lengths: a symbol, and
// for the zero runs its extra bits.
struct LengthStep {
    int symbol;
    uint32_t extra;
    int extra_bits;
};

// Works on the trimmed lengths, so a zero run is always followed by a nonzero length and is at
// most 509 long.
std::vector<LengthStep> char_length_steps(const std::vector<uint8_t>& lengths) {
    std::vector<LengthStep> steps;
    const size_t n = trimmed_count(lengths);
    size_t i = 0;
    while (i < n) {
        if (lengths[i] != 0) {
            // Shifted by 2 because symbols 0, 1 and 2 stand for zeros.
            steps.push_back({lengths[i] + 2, 0, 0});
            ++i;
            continue;
        }
        size_t run = 0;
        while (i + run < n && lengths[i + run] == 0) ++run;
        i += run;
        if (run <= 2) {
            for (size_t k = 0; k < run; ++k) steps.push_back({0, 0, 0});
        } else if (run <= 18) {
            steps.push_back({1, (uint32_t)(run - 3), 4});
        } else if (run == 19) {
            // 19 falls between the ranges of symbol 1 (3 to 18) and symbol 2 (20 and up), so it is
            // split into one zero and a run of 18, written as 15 + 3.
            steps.push_back({0, 0, 0});
            steps.push_back({1, 15, 4});
        } else {
            // The longest run, 509, gives 489, which fits in the 9 extra bits.
            steps.push_back({2, (uint32_t)(run - 20), CBIT});
        }
    }
    return steps;
}

// count must be 1 to 65535 to fit the 16-bit field. The frequencies come from the same tokens that
// are written below, so each symbol written has a code.
void put_block(BitWriter& out, const LhMethod& method, const LhToken* tokens, size_t count, LhWriterReport* report) {
    std::vector<uint32_t> char_freq(NC, 0);
    std::vector<uint32_t> position_freq((size_t)method.position_codes, 0);
    for (size_t i = 0; i < count; ++i) {
        const LhToken& t = tokens[i];
        if (t.length == 0) {
            ++char_freq[t.literal];
        } else {
            // Length 3 maps to symbol 256 and length 256 to 509, the last one.
            ++char_freq[(size_t)(t.length - MIN_MATCH + 256)];
            ++position_freq[(size_t)position_symbol(t.offset)];
        }
    }
    const Code chars = code_for(char_freq);
    const Code positions = code_for(position_freq);
    std::vector<LengthStep> steps;
    Code lengths_code;
    if (chars.single >= 0) {
        lengths_code.single = 0;  // unused: the character code has no lengths to code
    } else {
        steps = char_length_steps(chars.lengths);
        std::vector<uint32_t> step_freq(NT, 0);
        for (const LengthStep& s : steps) ++step_freq[(size_t)s.symbol];
        lengths_code = code_for(step_freq);
    }

    out.put((uint32_t)count, 16);
    // Written even when the character code has a single symbol; the placeholder then goes out as
    // count 0 and symbol 0, keeping the following fields in place.
    put_length_list(out, lengths_code, TBIT, 3);
    if (chars.single >= 0) {
        out.put(0, CBIT);
        out.put((uint32_t)chars.single, CBIT);
    } else {
        out.put((uint32_t)trimmed_count(chars.lengths), CBIT);
        for (const LengthStep& s : steps) {
            put_symbol(out, lengths_code, s.symbol);
            out.put(s.extra, s.extra_bits);
        }
    }
    put_length_list(out, positions, method.position_bits, -1);

    for (size_t i = 0; i < count; ++i) {
        const LhToken& t = tokens[i];
        if (t.length == 0) {
            put_symbol(out, chars, t.literal);
            continue;
        }
        put_symbol(out, chars, t.length - MIN_MATCH + 256);
        const int p = position_symbol(t.offset);
        put_symbol(out, positions, p);
        // The symbol fixes the top bit, so only the bits below it are written: offset 5 has symbol
        // 3 and adds 5 - 4 = 1 in two bits. Offsets 0 and 1 are fully told by their symbols.
        if (p > 1) out.put(t.offset - (1u << (p - 1)), p - 1);
    }

    if (report != nullptr) {
        ++report->blocks;
        if (chars.single >= 0) ++report->single_char_blocks;
        // The first test leaves out blocks where lengths_code is only the placeholder.
        if (chars.single < 0 && lengths_code.single >= 0) ++report->single_length_blocks;
        for (uint8_t l : chars.lengths) report->longest_code = std::max(report->longest_code, (int)l);
    }
}

}  // namespace

void BitWriter::put(uint32_t value, int bits) {
    if (bits == 0) return;
    // At most 7 bits are left over from earlier calls, so 32 more fit easily in 64; bits already
    // stored just shift out at the top. The mask is built in 64 bits because shifting a 32-bit
    // value by 32 is undefined. Putting 5 in 3 bits, then 1 in 6, stores 0xA0 and leaves a single
    // 1 pending.
    pending = (pending << bits) | (value & (uint32_t)((1ull << bits) - 1));
    count += bits;
    while (count >= 8) {
        count -= 8;
        bytes.push_back((uint8_t)(pending >> count));
    }
}

std::vector<uint8_t> BitWriter::finish() {
    // Padding brings count back to 0, so a second call adds no further byte.
    if (count > 0) put(0, 8 - count);
    return bytes;
}

const LhMethod* lh_method(const std::string& id) {
    for (const LhMethod& m : LH_METHODS) {
        if (id == m.id) return &m;
    }
    return nullptr;
}

// Builds a plain Huffman tree and, if it is too deep, flattens the weights and builds it anew. The
// limit must leave room for the symbols in use: 510 equal weights need a depth of 9, well within
// 16.
std::vector<uint8_t> huffman_code_lengths(const std::vector<uint32_t>& frequencies, int limit) {
    std::vector<uint64_t> weights(frequencies.begin(), frequencies.end());
    for (;;) {
        // Leaves first, then inner nodes; parent[] links each node to the one above it.
        struct Node {
            uint64_t weight;
            int index;
        };
        // The comparison is reversed because priority_queue keeps its greatest element on top.
        // Breaking ties by index makes the lengths the same on every run.
        auto heavier = [](const Node& a, const Node& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.index > b.index;
        };
        std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
        std::vector<int> parent(weights.size(), -1);
        for (size_t s = 0; s < weights.size(); ++s) {
            if (weights[s] != 0) queue.push({weights[s], (int)s});
        }
        if (queue.size() < 2) throw std::logic_error("a Huffman code needs two symbols");
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            int node = (int)parent.size();
            parent.push_back(-1);
            parent[(size_t)a.index] = node;
            parent[(size_t)b.index] = node;
            queue.push({a.weight + b.weight, node});
        }
        std::vector<uint8_t> lengths(weights.size(), 0);
        int longest = 0;
        for (size_t s = 0; s < weights.size(); ++s) {
            if (weights[s] == 0) continue;
            int depth = 0;
            // Counts the links up to the root, whose parent is -1; that is the code length.
            for (int n = parent[s]; n >= 0; n = parent[(size_t)n]) ++depth;
            lengths[s] = (uint8_t)std::min(depth, 255);
            longest = std::max(longest, depth);
        }
        if (longest <= limit) return lengths;
        // Flatten the frequencies and try again.
        for (auto& w : weights) {
            // Rounding up keeps a used symbol's weight at 1 or more, so it never loses its code.
            // Weights 9, 3, 1 become 5, 2, 1 and then 3, 1, 1, nearing a balanced tree.
            if (w != 0) w = (w + 1) / 2;
        }
    }
}

std::vector<uint32_t> canonical_codes(const std::vector<uint8_t>& lengths) {
    std::vector<int> order;
    for (size_t s = 0; s < lengths.size(); ++s) {
        if (lengths[s] != 0) order.push_back((int)s);
    }
    // The stable sort keeps symbols of equal length in ascending order, which canonical codes
    // depend on.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[(size_t)a] < lengths[(size_t)b]; });
    std::vector<uint32_t> codes(lengths.size(), 0);
    uint32_t code = 0;
    int previous = 0;
    for (size_t k = 0; k < order.size(); ++k) {
        const int length = lengths[(size_t)order[k]];
        // Steps to the next code and widens it to the new length: lengths 2, 1, 0, 2 give symbol 1
        // the code 0, symbol 0 the code 10 and symbol 3 the code 11.
        if (k > 0) code = (code + 1) << (length - previous);
        codes[(size_t)order[k]] = code;
        previous = length;
    }
    return codes;
}

std::vector<LhToken> lh_tokens(const LhMethod& method, const Bytes& data, const LhWriterOptions& options) {
    const size_t window = (size_t)1 << method.window_bits;
    // The spaces stand in front of the data, so matches reaching back before its start need no
    // special case.
    Bytes text(window, ' ');
    text.insert(text.end(), data.begin(), data.end());
    const size_t end = text.size();
    constexpr int HASH_BITS = 16;
    std::vector<int64_t> head((size_t)1 << HASH_BITS, -1);
    // head holds the newest position for a hash and previous links it to the next older one; -1
    // ends a chain.
    std::vector<int64_t> previous(end, -1);
    auto hash_at = [&](size_t p) {
        uint32_t h = (uint32_t)text[p] << 16 | (uint32_t)text[p + 1] << 8 | text[p + 2];
        return (size_t)((h * 2654435761u) >> (32 - HASH_BITS));
    };
    auto insert = [&](size_t p) {
        // The hash reads three bytes, so the last two positions of the text are never entered.
        if (p + MIN_MATCH > end) return;
        size_t h = hash_at(p);
        previous[p] = head[h];
        head[h] = (int64_t)p;
    };
    for (size_t p = 0; p < window; ++p) insert(p);

    std::vector<LhToken> tokens;
    size_t at = window;
    while (at < end) {
        size_t best_length = 0;
        size_t best_distance = 0;
        if (options.find_matches && at + MIN_MATCH <= end) {
            const size_t longest = std::min<size_t>(MAX_MATCH, end - at);
            int tries = options.chain_limit;
            // The current position is entered only after the search, so distances start at 1. Hash
            // collisions do no harm, since the bytes themselves are compared.
            for (int64_t c = head[hash_at(at)]; c >= 0 && tries-- > 0; c = previous[(size_t)c]) {
                const size_t distance = at - (size_t)c;
                // Chains run from new to old, so all later candidates would be farther still.
                if (distance > window) break;
                size_t length = 0;
                while (length < longest && text[(size_t)c + length] == text[at + length]) ++length;
                // Only a strictly longer match replaces the best, so the nearest of equal ones
                // wins.
                if (length > best_length) {
                    best_length = length;
                    best_distance = distance;
                    if (length == longest) break;
                }
            }
        }
        if (best_length >= (size_t)MIN_MATCH) {
            tokens.push_back({(uint16_t)best_length, 0, (uint32_t)(best_distance - 1)});
            // Every covered position is entered, so later matches can start inside this one. For
            // "aaaaa" the result is a literal and then a match of length 4 at offset 0,
            // overlapping its own source.
            for (size_t k = 0; k < best_length; ++k) insert(at + k);
            at += best_length;
        } else {
            tokens.push_back({0, text[at], 0});
            insert(at);
            ++at;
        }
    }
    return tokens;
}

Bytes lh_code_tokens(const LhMethod& method, const std::vector<LhToken>& tokens, const LhWriterOptions& options,
                     LhWriterReport* report) {
    BitWriter out;
    // Clamped to 1 to 65535: 0 would never advance the loop, and more would overflow the block's
    // 16-bit count.
    const size_t per_block = std::max<size_t>(1, std::min<size_t>(options.block_symbols, 65535));
    size_t produced = 0;
    for (size_t first = 0; first < tokens.size(); first += per_block) {
        size_t count = std::min(per_block, tokens.size() - first);
        put_block(out, method, tokens.data() + first, count, report);
        if (report == nullptr) continue;
        for (size_t i = first; i < first + count; ++i) {
            const LhToken& t = tokens[i];
            if (t.length != 0) {
                report->longest_match = std::max<unsigned>(report->longest_match, t.length);
                report->farthest_offset = std::max(report->farthest_offset, t.offset);
                // Checked before produced grows: with 2 bytes produced, offset 2 starts 3 back,
                // one byte into the spaces.
                if (t.offset + 1 > produced) report->history_match = true;
            }
            produced += t.length == 0 ? 1 : t.length;
        }
    }
    return out.finish();
}

Bytes lh_write(const std::string& method_id, const Bytes& data, const LhWriterOptions& options,
               LhWriterReport* report) {
    const LhMethod* method = lh_method(method_id);
    if (method == nullptr) throw std::invalid_argument("not a static-Huffman method: " + method_id);
    return lh_code_tokens(*method, lh_tokens(*method, data, options), options, report);
}

Bytes lh_expand(const LhMethod& method, const std::vector<LhToken>& tokens) {
    const size_t window = (size_t)1 << method.window_bits;
    Bytes text(window, ' ');
    for (const LhToken& t : tokens) {
        if (t.length == 0) {
            text.push_back(t.literal);
            continue;
        }
        const size_t from = text.size() - t.offset - 1;
        // Copies byte by byte because the source may run into bytes just added: offset 0 repeats
        // the last byte.
        for (size_t k = 0; k < t.length; ++k) text.push_back(text[from + k]);
    }
    return Bytes(text.begin() + (std::ptrdiff_t)window, text.end());
}

}  // namespace testing_support
