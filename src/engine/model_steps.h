// The model's per-symbol steps, inline for the coders' loops: counting a symbol with the
// exchanges that keep the nodes ordered, the current code of a symbol, and reading a symbol
// and a position from bits already fetched.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/model.h"

// update_model: one occurrence of symbol, walking from its leaf to the root.
inline void count_symbol(int symbol) {
    if (node_freq[ROOT_NODE] == FREQ_LIMIT) rebuild_model();
    unsigned c = node_parent[symbol + NODE_COUNT];
    do {
        unsigned k = ++node_freq[c];
        if (node_freq[c + 1] < k) {
            // The nodes above c up to l hold k - 1 (the order is non-decreasing and node c + 1
            // holds k - 1); l is the last of that run. Four frequencies are compared per step.
            const uint64_t run = 0x0001000100010001ull * (k - 1);
            unsigned l = c + 2;
            for (;;) {
                uint64_t four;
                std::memcpy(&four, node_freq + l, 8);
                uint64_t differ = four ^ run;
                if (differ != 0) {
                    l += (unsigned)__builtin_ctzll(differ) >> 4;
                    break;
                }
                l += 4;
            }
            l -= 1;
            node_freq[c] = node_freq[l];
            node_freq[l] = (uint16_t)k;
            unsigned i = node_child[c];
            unsigned j = node_child[l];
            node_child[l] = (uint16_t)i;
            node_child[c] = (uint16_t)j;
            node_parent[i] = (uint16_t)l;
            if (i < (unsigned)NODE_COUNT) node_parent[i + 1] = (uint16_t)l;
            node_parent[j] = (uint16_t)c;
            if (j < (unsigned)NODE_COUNT) node_parent[j + 1] = (uint16_t)c;
            c = l;
        }
        c = node_parent[c];
    } while (c != 0);
}

// The current code of symbol, right-aligned (its first bit highest); the length goes to
// *length. Codes stay far below 32 bits: the tree is a Huffman tree whose leaves weigh at
// least 1 and whose root weighs at most FREQ_LIMIT, so no leaf lies deeper than 21.
inline uint32_t code_of_symbol(int symbol, int* length) {
    unsigned k = node_parent[symbol + NODE_COUNT];
    uint32_t code = 0;
    int n = 0;
    do {
        code |= (uint32_t)(k & 1) << n;
        n++;
        k = node_parent[k];
    } while (k != (unsigned)ROOT_NODE && n < 32);
    *length = n;
    return code;
}

// The symbol whose code begins bits (top bit first); *used gets the code's length.
inline int symbol_in_bits(uint64_t bits, int* used) {
    unsigned c = node_child[ROOT_NODE];
    int n = 0;
    while (c < (unsigned)NODE_COUNT) {
        c = node_child[c + (unsigned)(bits >> 63)];
        bits <<= 1;
        n++;
    }
    *used = n;
    return (int)(c - NODE_COUNT);
}

// The position whose code begins bits; *used gets the code's length plus 6.
inline unsigned position_in_bits(uint64_t bits, int* used) {
    unsigned first = (unsigned)(bits >> 56);
    unsigned n = position_decode_length[first];
    *used = (int)n + 6;
    return ((unsigned)position_decode_value[first] << 6) | (unsigned)((bits >> (58 - n)) & 0x3F);
}
