// The model's per-symbol steps, inline for the coders' loops: counting a symbol with the
// exchanges that keep the nodes ordered, the current code of a symbol, and reading a symbol
// and a position from bits already fetched.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/bit_stream.h"
#include "engine/model.h"

namespace pemrix {

// Counting at node c from k - 1 to k broke the order (node c + 1 holds k - 1): c moves past
// the run of nodes that hold k - 1 and trades places with the last of them, l. Returns l.
// With the run ends kept, a small count's run ends where run_end says; otherwise the run is
// crossed comparing four counts at a time (the sentinel ends it).
template <bool RUN_ENDS_KEPT>
inline unsigned exchange_upward(HuffmanModel& m, unsigned c, unsigned k) {
    unsigned l;
    if (RUN_ENDS_KEPT && k - 1 < (unsigned)KEPT_RUN_ENDS) {
        l = m.run_end[k - 1];
    } else {
        const uint64_t run = 0x0001000100010001ull * (k - 1);
        l = c + 2;
        for (;;) {
            uint64_t four;
            std::memcpy(&four, m.node_freq + l, 8);
            uint64_t differ = four ^ run;
            if (differ != 0) {
                l += (unsigned)__builtin_ctzll(differ) >> 4;
                break;
            }
            l += 4;
        }
    }
    l -= 1;
    m.node_freq[c] = m.node_freq[l];
    m.node_freq[l] = (uint16_t)k;
    unsigned i = m.node_child[c];
    unsigned j = m.node_child[l];
    m.node_child[l] = (uint16_t)i;
    m.node_child[c] = (uint16_t)j;
    m.node_parent[i] = (uint16_t)l;
    if (i < (unsigned)NODE_COUNT) m.node_parent[i + 1] = (uint16_t)l;
    m.node_parent[j] = (uint16_t)c;
    if (j < (unsigned)NODE_COUNT) m.node_parent[j + 1] = (uint16_t)c;
    return l;
}

// A node counted from f to f + 1 (the last of the run of f, after any exchange) ends that
// run one node earlier.
template <bool RUN_ENDS_KEPT>
inline void note_counted(HuffmanModel& m, unsigned f) {
    if (RUN_ENDS_KEPT && f < (unsigned)KEPT_RUN_ENDS) m.run_end[f]--;
}

// Counts from node c up to the root, loading each parent.
template <bool RUN_ENDS_KEPT>
inline void count_from(HuffmanModel& m, unsigned c) {
    do {
        unsigned k = ++m.node_freq[c];
        if (m.node_freq[c + 1] < k) c = exchange_upward<RUN_ENDS_KEPT>(m, c, k);
        note_counted<RUN_ENDS_KEPT>(m, k - 1);
        c = m.node_parent[c];
    } while (c != 0);
}

// Whether the model is young enough to keep its run ends: until the root reaches
// YOUNG_ROOT. It never falls back below before a rebuild, which finds the ends afresh.
inline bool run_ends_kept(const HuffmanModel& m) {
    return m.node_freq[ROOT_NODE] < YOUNG_ROOT;
}

// update_model: one occurrence of symbol, walking from its leaf to the root.
inline void count_symbol(HuffmanModel& m, int symbol) {
    if (m.node_freq[ROOT_NODE] == FREQ_LIMIT) rebuild_model(m);
    unsigned leaf = m.node_parent[symbol + NODE_COUNT];
    if (run_ends_kept(m)) count_from<true>(m, leaf);
    else count_from<false>(m, leaf);
}

// Counts along the nodes a walk down passed below the root, in order: while no exchange
// happens they are the parents, so the walk up need not wait for each parent to load; after
// an exchange it loads them.
template <bool RUN_ENDS_KEPT>
inline void count_path(HuffmanModel& m, const uint16_t* nodes, int n) {
    for (int i = n - 1; i >= 0; i--) {
        unsigned c = nodes[i];
        unsigned k = ++m.node_freq[c];
        if (m.node_freq[c + 1] < k) {
            unsigned l = exchange_upward<RUN_ENDS_KEPT>(m, c, k);
            note_counted<RUN_ENDS_KEPT>(m, k - 1);
            count_from<RUN_ENDS_KEPT>(m, m.node_parent[l]);
            return;
        }
        note_counted<RUN_ENDS_KEPT>(m, k - 1);
    }
    unsigned k = ++m.node_freq[ROOT_NODE];  // the sentinel above the root keeps it in place
    note_counted<RUN_ENDS_KEPT>(m, k - 1);
}

// update_model after a decoder's walk down that passed nodes.
inline void count_symbol_below(HuffmanModel& m, int symbol, const uint16_t* nodes, int n) {
    if (m.node_freq[ROOT_NODE] == FREQ_LIMIT) {
        count_symbol(m, symbol);  // after the rebuild the nodes passed are no longer the path
    } else if (run_ends_kept(m)) {
        count_path<true>(m, nodes, n);
    } else {
        count_path<false>(m, nodes, n);
    }
}

// The current code of symbol, right-aligned (its first bit highest); the length goes to
// *length. Codes stay far below 32 bits: the tree is a Huffman tree whose leaves weigh at
// least 1 and whose root weighs at most FREQ_LIMIT, so no leaf lies deeper than 21.
inline uint32_t code_of_symbol(const HuffmanModel& m, int symbol, int* length) {
    unsigned k = m.node_parent[symbol + NODE_COUNT];
    uint32_t code = 0;
    int n = 0;
    do {
        code |= (uint32_t)(k & 1) << n;
        n++;
        k = m.node_parent[k];
    } while (k != (unsigned)ROOT_NODE && n < 32);
    *length = n;
    return code;
}

// The rest of a walk down that has passed n nodes and stands at c, bits beginning with the
// next bit; as symbol_in_bits.
inline int walk_to_leaf(const HuffmanModel& m, unsigned c, int n, uint64_t bits, int* used, uint16_t* nodes) {
    while (c < (unsigned)NODE_COUNT && n < 32) {
        unsigned node = c + (unsigned)(bits >> 63);
        nodes[n++] = (uint16_t)node;
        c = m.node_child[node];
        bits <<= 1;
    }
    *used = n;
    return c >= (unsigned)NODE_COUNT ? (int)(c - NODE_COUNT) : 0;
}

// The symbol whose code begins bits (top bit first); *used gets the code's length and
// nodes the nodes passed below the root (room for 32).
inline int symbol_in_bits(const HuffmanModel& m, uint64_t bits, int* used, uint16_t* nodes) {
    return walk_to_leaf(m, m.node_child[ROOT_NODE], 0, bits, used, nodes);
}

// The first PREFIX_BITS levels of the code tree as last walked, for every value of the
// next PREFIX_BITS bits: an entry names the nodes passed and what each led to. It is checked
// against the tree before use with loads that do not wait for each other (a walk waits for
// every level's load before the next), and walked afresh where the tree has changed on its
// path, so the entries are never wrong, only sometimes of no use. Six levels measured
// fastest (with eight a quarter of the entries fail their check; four save too little).
constexpr int PREFIX_BITS = 6;

struct PrefixPath {
    // Pairs that hold while the path stands: node_child[at[k]] == led_to[k]. at[0] is the
    // root; at[1] to at[levels] are the nodes passed; the pairs after them repeat the first.
    uint16_t at[PREFIX_BITS + 1];
    uint16_t led_to[PREFIX_BITS + 1];
    uint8_t levels;  // 0: not walked yet
};

struct PrefixTable {
    PrefixPath paths[1 << PREFIX_BITS];
};

inline void start_prefix_table(PrefixTable& t) {
    std::memset(&t, 0, sizeof t);
}

// symbol_in_bits through the table.
inline int symbol_in_bits_by_prefix(const HuffmanModel& m, PrefixTable& t, uint64_t bits, int* used,
                                    uint16_t* nodes) {
    PrefixPath& p = t.paths[bits >> (64 - PREFIX_BITS)];
    unsigned differ = 0;
    for (int k = 0; k <= PREFIX_BITS; ++k) differ |= (unsigned)(m.node_child[p.at[k]] ^ p.led_to[k]);
    unsigned c;
    int n;
    if (differ == 0 && p.levels != 0) [[likely]] {
        n = p.levels;
        std::memcpy(nodes, p.at + 1, PREFIX_BITS * sizeof *nodes);
        c = p.led_to[n];
        bits <<= n;
    } else {
        c = m.node_child[ROOT_NODE];
        n = 0;
        p.at[0] = (uint16_t)ROOT_NODE;
        p.led_to[0] = (uint16_t)c;
        while (c < (unsigned)NODE_COUNT && n < PREFIX_BITS) {
            unsigned node = c + (unsigned)(bits >> 63);
            nodes[n++] = (uint16_t)node;
            c = m.node_child[node];
            p.at[n] = (uint16_t)node;
            p.led_to[n] = (uint16_t)c;
            bits <<= 1;
        }
        p.levels = (uint8_t)n;
        for (int k = n + 1; k <= PREFIX_BITS; ++k) {
            p.at[k] = p.at[0];
            p.led_to[k] = p.led_to[0];
        }
    }
    return walk_to_leaf(m, c, n, bits, used, nodes);
}

// The position whose code begins bits; *used gets the code's length plus 6.
inline unsigned position_in_bits(uint64_t bits, int* used) {
    unsigned first = (unsigned)(bits >> 56);
    unsigned n = position_decode_length[first];
    *used = (int)n + 6;
    return ((unsigned)position_decode_value[first] << 6) | (unsigned)((bits >> (58 - n)) & 0x3F);
}

// A symbol's current code, then the count of it.
inline void encode_symbol(HuffmanModel& m, BitOutput& out, int symbol) {
    int length;
    uint32_t code = code_of_symbol(m, symbol, &length);
    put_code(out, code, length);
    count_symbol(m, symbol);
}

inline int decode_symbol(HuffmanModel& m, BitInput& in) {
    fill_bits(in);
    int used;
    uint16_t nodes[32];
    int symbol = symbol_in_bits(m, in.word.bits, &used, nodes);
    take_bits(in, used);
    count_symbol_below(m, symbol, nodes, used);
    return symbol;
}

inline void encode_position(BitOutput& out, unsigned position) {
    unsigned upper = position >> 6;
    unsigned length = position_code_length[upper];
    unsigned code = (unsigned)position_code[upper] >> (8 - length);
    put_code(out, (code << 6) | (position & 0x3F), (int)length + 6);
}

inline unsigned decode_position(BitInput& in) {
    fill_bits(in);
    int used;
    unsigned position = position_in_bits(in.word.bits, &used);
    take_bits(in, used);
    return position;
}


}  // namespace pemrix
