// The "-lh1-" method's constants and its adaptive Huffman model with the fixed position
// code. The model is a record owned by the coder that uses it.
#pragma once
#include <cstdint>

constexpr int WINDOW_SIZE = 4096;
constexpr int LOOKAHEAD = 60;
constexpr int MATCH_THRESHOLD = 2;
constexpr int SYMBOL_COUNT = 314;
constexpr int NODE_COUNT = 627;
constexpr int ROOT_NODE = 626;
constexpr uint16_t FREQ_LIMIT = 0x8000;

// Entry NODE_COUNT is the sentinel 0xFFFF; the entries after it repeat the sentinel so that
// the update can scan frequencies four at a time.
constexpr int NODE_FREQ_ENTRIES = NODE_COUNT + 1 + 4;

struct HuffmanModel {
    uint16_t node_freq[NODE_FREQ_ENTRIES];
    uint16_t node_child[NODE_COUNT];
    uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];
};

extern const uint8_t position_code_length[64];
extern const uint8_t position_code[64];
extern const uint8_t position_decode_value[256];
extern const uint8_t position_decode_length[256];

void start_model(HuffmanModel& model);
void update_model(HuffmanModel& model, int symbol);
void rebuild_model(HuffmanModel& model);
