// Hash chains over three-byte strings, with greedy, lazy and near-optimal parses on top.
#include "engine/chunk_parse.h"

#include <algorithm>
#include <cstring>

namespace pemrix {

namespace {

// A match of three bytes this far back costs more than its three literals.
constexpr int SHORT_MATCH_FAR = 4096;
// Spaces of the first window that go into the chains: enough for every string that
// starts in them and differs from the others.
constexpr int SPACE_POSITIONS = PARSE_MATCH_MAX + PARSE_MATCH_MIN;
constexpr uint32_t COST_UNREACHED = 0xFFFFFFFFu;

inline uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline uint64_t load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline uint32_t hash3(const uint8_t* p) {
    return ((load32(p) & 0xFFFFFF) * 2654435761u) >> (32 - PARSE_HASH_BITS);
}

// Bytes that a and b have in common, at most max.
inline int common_length(const uint8_t* a, const uint8_t* b, int max) {
    int n = 0;
    while (n + 8 <= max) {
        const uint64_t x = load64(a + n) ^ load64(b + n);
        if (x != 0) return n + (__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < max && a[n] == b[n]) ++n;
    return n;
}

inline void insert_position(ChunkParser& c, int32_t p) {
    uint32_t& head = c.head[hash3(c.data + p)];
    c.links[p] = head;
    head = (uint32_t)p + c.base;
}

// Puts every position before p that can start a match into the chains.
inline void insert_until(ChunkParser& c, int32_t p) {
    const int32_t last = std::min(p, c.end - PARSE_MATCH_MIN + 1);
    for (int32_t q = c.next_insert; q < last; ++q) insert_position(c, q);
    if (p > c.next_insert) c.next_insert = p;
}

struct Match {
    int length;
    int distance;
};

// Follows the chain of p's hash for at most chain links and calls longer(length, distance)
// for each match longer than all nearer ones, until one reaches nice or max_length.
template <typename Longer>
inline void walk_chain(const ChunkParser& c, int32_t p, int max_length, int chain, int nice, Longer longer) {
    int best = PARSE_MATCH_MIN - 1;
    const uint8_t* const s = c.data + p;
    const uint32_t lowest = c.base + (uint32_t)std::max(p - c.window, 0);
    uint32_t e = c.head[hash3(s)];
    while (e >= lowest && chain-- > 0) {
        const int32_t q = (int32_t)(e - c.base);
        const uint8_t* const m = c.data + q;
        if (m[best] == s[best] && m[0] == s[0] && m[1] == s[1]) {
            const int length = common_length(m, s, max_length);
            if (length > best) {
                best = length;
                longer(length, p - q);
                if (length >= nice || length == max_length) return;
            }
        }
        e = c.links[q];
    }
}

// The longest match for p among the chained positions (length below 3: none).
inline Match longest_match(const ChunkParser& c, int32_t p, int max_length, int chain, int nice) {
    Match best{0, 0};
    walk_chain(c, p, max_length, chain, nice, [&best](int length, int distance) { best = {length, distance}; });
    return best;
}

inline bool worth_coding(const Match& m) {
    return m.length >= PARSE_MATCH_MIN && (m.length > PARSE_MATCH_MIN || m.distance <= SHORT_MATCH_FAR);
}

void parse_greedy_or_lazy(ChunkParser& c, const ParseEffort& effort, int32_t start) {
    int32_t p = start;
    const int32_t end = c.end;
    while (p < end) {
        if (end - p < PARSE_MATCH_MIN) {
            c.tokens[c.token_count++] = literal_token(c.data[p++]);
            continue;
        }
        insert_until(c, p);
        Match m = longest_match(c, p, std::min(PARSE_MATCH_MAX, end - p), effort.chain, effort.nice);
        insert_until(c, p + 1);
        if (!worth_coding(m)) {
            c.tokens[c.token_count++] = literal_token(c.data[p++]);
            continue;
        }
        if (effort.lazy != 0) {
            while (m.length < effort.lazy && end - (p + 1) >= PARSE_MATCH_MIN) {
                const int chain = m.length >= effort.good ? effort.chain >> 2 : effort.chain;
                const Match next = longest_match(c, p + 1, std::min(PARSE_MATCH_MAX, end - p - 1), chain, effort.nice);
                insert_until(c, p + 2);
                if (next.length <= m.length || !worth_coding(next)) break;
                c.tokens[c.token_count++] = literal_token(c.data[p++]);
                m = next;
            }
        }
        c.tokens[c.token_count++] = match_token(m.length, m.distance);
        if (effort.lazy == 0 && m.length > effort.insert_max) c.next_insert = std::max(c.next_insert, p + m.length);
        p += m.length;
    }
}

// Puts p at the top of its hash's tree: the nodes on the way down from the old top are
// split into the subtrees of the strings below and above p's, the way each one's compared
// string tells. The comparison of a string stops at max_length or nice bytes, where p takes
// the place of the node. With a recording out, every match longer than those nearer goes
// there (length << 16 | distance - 1, its length cut to record_length; at most
// OPTIMAL_MATCHES, the last slot taken over by longer ones); returns their count.
inline int tree_step(ChunkParser& c, int32_t p, int max_length, int nice, int depth, uint32_t* out,
                     int record_length) {
    const uint8_t* const s = c.data + p;
    uint32_t& head = c.head[hash3(s)];
    uint32_t e = head;
    head = (uint32_t)p + c.base;
    uint32_t* smaller = &c.links[2 * p];
    uint32_t* greater = &c.links[2 * p + 1];
    const uint32_t lowest = c.base + (uint32_t)std::max(p - c.window, 0);
    int smaller_length = 0;
    int greater_length = 0;
    int best = PARSE_MATCH_MIN - 1;
    int count = 0;
    while (e >= lowest && depth-- > 0) {
        const int32_t q = (int32_t)(e - c.base);
        const uint8_t* const m = c.data + q;
        int length = std::min(smaller_length, greater_length);
        if (m[length] == s[length]) {
            length += common_length(m + length, s + length, max_length - length);
            const int recorded = std::min(length, record_length);
            if (out != nullptr && recorded > best) {
                best = recorded;
                if (count == OPTIMAL_MATCHES) --count;
                out[count++] = (uint32_t)recorded << 16 | (uint32_t)(p - q - 1);
            }
            if (length >= max_length || length >= nice) {
                *smaller = c.links[2 * q];
                *greater = c.links[2 * q + 1];
                return count;
            }
        }
        if (m[length] < s[length]) {
            *smaller = e;
            smaller = &c.links[2 * q + 1];
            smaller_length = length;
        } else {
            *greater = e;
            greater = &c.links[2 * q];
            greater_length = length;
        }
        e = *(m[length] < s[length] ? smaller : greater);
    }
    *smaller = 0;
    *greater = 0;
    return count;
}

// The positions from c.next_insert up to p (those that can start a match) into the trees.
inline void tree_insert_until(ChunkParser& c, int32_t p, const ParseEffort& effort) {
    const int32_t last = std::min(p, c.end - PARSE_MATCH_MIN + 1);
    for (int32_t q = c.next_insert; q < last; ++q) {
        tree_step(c, q, std::min(PARSE_MATCH_MAX, c.end - q), effort.nice, effort.chain, nullptr, 0);
    }
    if (p > c.next_insert) c.next_insert = p;
}

// Costs in bits from the code lengths of the frequencies; unused symbols get a length a
// little above what a rare symbol would have.
void costs_from_frequencies(ChunkParser& c, int position_symbols) {
    build_code_lengths(c.char_frequency, CHAR_SYMBOLS, 16, c.lengths, c.scratch);
    for (int s = 0; s < CHAR_SYMBOLS; ++s) c.char_cost[s] = c.lengths[s] != 0 ? c.lengths[s] : 13;
    build_code_lengths(c.position_frequency, position_symbols, 16, c.lengths, c.scratch);
    for (int s = 0; s < position_symbols; ++s) c.position_cost[s] = c.lengths[s] != 0 ? c.lengths[s] : 8;
}

// The first pass's costs: literals from the bytes of the piece, matches from a plain guess.
void first_costs(ChunkParser& c, int32_t from, int32_t to, int position_symbols) {
    std::memset(c.char_frequency, 0, sizeof c.char_frequency);
    for (int32_t p = from; p < to; ++p) ++c.char_frequency[c.data[p]];
    build_code_lengths(c.char_frequency, 256, 16, c.lengths, c.scratch);
    for (int s = 0; s < 256; ++s) c.char_cost[s] = c.lengths[s] != 0 ? c.lengths[s] : 13;
    for (int l = PARSE_MATCH_MIN; l <= PARSE_MATCH_MAX; ++l) {
        c.char_cost[256 + l - PARSE_MATCH_MIN] = (uint16_t)(l < 8 ? 5 : l < 32 ? 7 : 9);
    }
    for (int s = 0; s < position_symbols; ++s) c.position_cost[s] = 4;
}

// One pass of the cheapest path through the piece's cached matches; the tokens of the path
// go to c.tokens from token_count on (not counted yet) and their frequencies are counted.
int32_t cheapest_path(ChunkParser& c, int32_t from, int32_t n) {
    c.arrival_cost[0] = 0;
    for (int32_t i = 1; i <= n; ++i) c.arrival_cost[i] = COST_UNREACHED;
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t here = c.arrival_cost[i];
        const uint8_t byte = c.data[from + i];
        const uint32_t literal = here + c.char_cost[byte];
        if (literal < c.arrival_cost[i + 1]) {
            c.arrival_cost[i + 1] = literal;
            c.arrival_token[i + 1] = literal_token(byte);
        }
        const uint32_t* matches = c.match_cache + (size_t)i * OPTIMAL_MATCHES;
        int length = PARSE_MATCH_MIN;
        for (int k = 0; k < c.match_count[i]; ++k) {
            const int longest = (int)(matches[k] >> 16);
            const uint32_t offset = matches[k] & 0xFFFF;
            const int p = position_symbol(offset);
            const uint32_t position = here + c.position_cost[p] + (uint32_t)(p > 1 ? p - 1 : 0);
            for (; length <= longest; ++length) {
                const uint32_t cost = position + c.char_cost[256 + length - PARSE_MATCH_MIN];
                if (cost < c.arrival_cost[i + length]) {
                    c.arrival_cost[i + length] = cost;
                    c.arrival_token[i + length] = offset << 9 | (uint32_t)(256 + length - PARSE_MATCH_MIN);
                }
            }
        }
    }
    // Back from the end: count the tokens, then write them in order.
    int32_t count = 0;
    for (int32_t i = n; i > 0; i -= token_span(c.arrival_token[i])) ++count;
    uint32_t* out = c.tokens + c.token_count + count;
    for (int32_t i = n; i > 0; i -= token_span(c.arrival_token[i])) *--out = c.arrival_token[i];
    return count;
}

void count_tokens(ChunkParser& c, const uint32_t* tokens, int32_t count) {
    std::memset(c.char_frequency, 0, sizeof c.char_frequency);
    std::memset(c.position_frequency, 0, sizeof c.position_frequency);
    for (int32_t k = 0; k < count; ++k) count_token(c.char_frequency, c.position_frequency, tokens[k]);
}

void parse_optimal(ChunkParser& c, const ParseEffort& effort, int32_t start, int position_symbols) {
    for (int32_t from = start; from < c.end; from += OPTIMAL_PIECE) {
        const int32_t to = std::min(c.end, from + OPTIMAL_PIECE);
        const int32_t n = to - from;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t p = from + i;
            c.match_count[i] = 0;
            if (c.end - p < PARSE_MATCH_MIN) continue;
            uint32_t* matches = c.match_cache + (size_t)i * OPTIMAL_MATCHES;
            const int count = tree_step(c, p, std::min(PARSE_MATCH_MAX, c.end - p), effort.nice, effort.chain,
                                        matches, to - p);
            c.next_insert = p + 1;
            c.match_count[i] = (uint8_t)count;
            const int longest = count > 0 ? (int)(matches[count - 1] >> 16) : 0;
            if (longest >= effort.nice) {
                // Inside a long match nothing shorter pays: its positions only enter the trees.
                const int32_t skip_to = std::min(to, p + longest);
                tree_insert_until(c, skip_to, effort);
                for (++i; i < skip_to - from; ++i) c.match_count[i] = 0;
                --i;
            }
        }
        first_costs(c, from, to, position_symbols);
        int32_t count = 0;
        for (int pass = 0; pass < effort.passes; ++pass) {
            if (pass > 0) {
                count_tokens(c, c.tokens + c.token_count, count);
                costs_from_frequencies(c, position_symbols);
            }
            count = cheapest_path(c, from, n);
        }
        c.token_count += count;
    }
}

}  // namespace

ParseEffort parse_effort(int effort) {
    static constexpr ParseEffort EFFORTS[9] = {
        // chain, nice, lazy, good, optimal, passes, insert_max
        {4, 16, 0, 0, false, 0, 16},
        {8, 32, 0, 0, false, 0, 32},
        {12, 32, 8, 4, false, 0, 0},
        {16, 64, 16, 8, false, 0, 0},
        {24, 96, 24, 8, false, 0, 0},
        {32, 128, 32, 8, false, 0, 0},
        {128, 256, 128, 32, false, 0, 0},
        {32, 128, 0, 0, true, 2, 0},
        {64, 256, 0, 0, true, 3, 0},
    };
    return EFFORTS[std::clamp(effort, 1, 9) - 1];
}

void parse_chunk(ChunkParser& c, int window_bits, int position_symbols, const ParseEffort& effort,
                 const uint8_t* history, int64_t history_length, const uint8_t* data, int32_t length) {
    const int32_t window = 1 << window_bits;
    c.window = window;
    if (c.base > 0xFFFFFFFFu - 2u * PARSE_BUFFER) {
        std::memset(c.head, 0, sizeof c.head);
        c.base = 0;
    }
    c.base += PARSE_BUFFER;
    // One window of history in front of the chunk; what the source lacks is spaces.
    const int32_t kept = (int32_t)std::min<int64_t>(history_length, window);
    const int32_t spaces = window - kept;
    std::memset(c.data, ' ', (size_t)spaces);
    if (kept > 0) std::memcpy(c.data + spaces, history + history_length - kept, (size_t)kept);
    std::memcpy(c.data + window, data, (size_t)length);
    c.end = window + length;
    std::memset(c.data + c.end, 0, 64);
    c.token_count = 0;
    c.next_insert = std::max(0, spaces - SPACE_POSITIONS);
    if (effort.optimal) {
        tree_insert_until(c, window, effort);
        parse_optimal(c, effort, window, position_symbols);
    } else {
        insert_until(c, window);
        parse_greedy_or_lazy(c, effort, window);
    }
}

}  // namespace pemrix
