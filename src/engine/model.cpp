// The adaptive Huffman model of "-lh1-" and the fixed position code.
#include "engine/model.h"

#include "engine/model_steps.h"

namespace pemrix {

const uint8_t position_code_length[64] = {
    3, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};
const uint8_t position_code[64] = {
    0x00, 0x20, 0x30, 0x40, 0x50, 0x58, 0x60, 0x68, 0x70, 0x78, 0x80, 0x88, 0x90, 0x94, 0x98, 0x9C,
    0xA0, 0xA4, 0xA8, 0xAC, 0xB0, 0xB4, 0xB8, 0xBC, 0xC0, 0xC2, 0xC4, 0xC6, 0xC8, 0xCA, 0xCC, 0xCE,
    0xD0, 0xD2, 0xD4, 0xD6, 0xD8, 0xDA, 0xDC, 0xDE, 0xE0, 0xE2, 0xE4, 0xE6, 0xE8, 0xEA, 0xEC, 0xEE,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF,
};
const uint8_t position_decode_value[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5,
    6, 6, 6, 6, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7,
    8, 8, 8, 8, 8, 8, 8, 8, 9, 9, 9, 9, 9, 9, 9, 9,
    10, 10, 10, 10, 10, 10, 10, 10, 11, 11, 11, 11, 11, 11, 11, 11,
    12, 12, 12, 12, 13, 13, 13, 13, 14, 14, 14, 14, 15, 15, 15, 15,
    16, 16, 16, 16, 17, 17, 17, 17, 18, 18, 18, 18, 19, 19, 19, 19,
    20, 20, 20, 20, 21, 21, 21, 21, 22, 22, 22, 22, 23, 23, 23, 23,
    24, 24, 25, 25, 26, 26, 27, 27, 28, 28, 29, 29, 30, 30, 31, 31,
    32, 32, 33, 33, 34, 34, 35, 35, 36, 36, 37, 37, 38, 38, 39, 39,
    40, 40, 41, 41, 42, 42, 43, 43, 44, 44, 45, 45, 46, 46, 47, 47,
    48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63,
};
const uint8_t position_decode_length[256] = {
    3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4,
    4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5,
    5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7,
    7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8,
};

namespace {

constexpr void find_run_ends(HuffmanModel& m) {
    unsigned f = 0;
    for (int k = 0; k <= NODE_COUNT && f < (unsigned)KEPT_RUN_ENDS; k++) {
        while (f < (unsigned)KEPT_RUN_ENDS && m.node_freq[k] > f) m.run_end[f++] = (uint16_t)k;
    }
}

// The model before the first symbol: every leaf counted once, in symbol order, each pair of
// nodes under the next node. Built at compile time; each member starts from a copy.
constexpr HuffmanModel fresh_model() {
    HuffmanModel m{};
    for (int s = 0; s < SYMBOL_COUNT; s++) {
        m.node_freq[s] = 1;
        m.node_child[s] = (uint16_t)(s + NODE_COUNT);
        m.node_parent[s + NODE_COUNT] = (uint16_t)s;
    }
    for (int i = 0, j = SYMBOL_COUNT; j < NODE_COUNT; i += 2, j++) {
        m.node_freq[j] = (uint16_t)(m.node_freq[i] + m.node_freq[i + 1]);
        m.node_child[j] = (uint16_t)i;
        m.node_parent[i] = m.node_parent[i + 1] = (uint16_t)j;
    }
    for (int k = NODE_COUNT; k < NODE_FREQ_ENTRIES; k++) m.node_freq[k] = 0xFFFF;
    m.node_parent[ROOT_NODE] = 0;
    find_run_ends(m);
    return m;
}

constexpr HuffmanModel FRESH_MODEL = fresh_model();

}  // namespace

void start_model(HuffmanModel& m) {
    m = FRESH_MODEL;
}

void update_model(HuffmanModel& m, int symbol) {
    count_symbol(m, symbol);
}

void rebuild_model(HuffmanModel& m) {
    // The leaves in their order, their counts halved (rounding up).
    uint16_t leaf_freq[SYMBOL_COUNT];
    uint16_t leaf_child[SYMBOL_COUNT];
    int leaves = 0;
    for (int i = 0; i < NODE_COUNT; i++) {
        if (m.node_child[i] >= NODE_COUNT) {
            leaf_freq[leaves] = (uint16_t)((m.node_freq[i] + 1) / 2);
            leaf_child[leaves] = m.node_child[i];
            leaves++;
        }
    }
    // Nodes i and i + 1 get a parent, placed after every node that weighs no more. The
    // parents come in order of weight, so the nodes are the merge of two ordered queues
    // (the leaves, and the parents as made), a leaf first among equals; node k is written
    // when it becomes the next of the merge, and no later step moves it again.
    uint16_t made_freq[SYMBOL_COUNT];
    int taken_leaves = 0;
    int taken_made = 0;
    int made = 0;
    for (int k = 0; k < NODE_COUNT; k++) {
        if (k >= 2 && k % 2 == 0) {
            made_freq[made++] = (uint16_t)(m.node_freq[k - 2] + m.node_freq[k - 1]);
        }
        bool leaf_next = taken_leaves < leaves &&
                         (taken_made == made || leaf_freq[taken_leaves] <= made_freq[taken_made]);
        if (leaf_next) {
            m.node_freq[k] = leaf_freq[taken_leaves];
            m.node_child[k] = leaf_child[taken_leaves];
            taken_leaves++;
        } else {
            m.node_freq[k] = made_freq[taken_made];
            m.node_child[k] = (uint16_t)(2 * taken_made);
            taken_made++;
        }
    }
    for (int k = 0; k < NODE_COUNT; k++) {
        unsigned c = m.node_child[k];
        m.node_parent[c] = (uint16_t)k;
        if (c < (unsigned)NODE_COUNT) m.node_parent[c + 1] = (uint16_t)k;
    }
    find_run_ends(m);
}

}  // namespace pemrix
