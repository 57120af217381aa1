// The "-lh1-" method's constants and its adaptive Huffman model with the fixed position
// code. The model is a record owned by the coder that uses it.
#pragma once
#include <cstdint>

namespace pemrix {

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

// The counts stay in order from node to node. A fresh model's runs of equal small counts are
// hundreds of nodes long, and crossing them was most of the cost of a small member; so while
// the root is below YOUNG_ROOT the end of the run of each count below KEPT_RUN_ENDS is kept
// (run_end[f]: the first node that holds more than f). Later the runs are short and keeping
// the ends would cost more than it saves.
constexpr int KEPT_RUN_ENDS = 256;
constexpr unsigned YOUNG_ROOT = 2048;

struct HuffmanModel {
    uint16_t node_freq[NODE_FREQ_ENTRIES];
    uint16_t node_child[NODE_COUNT];
    uint16_t node_parent[NODE_COUNT + SYMBOL_COUNT];
    uint16_t run_end[KEPT_RUN_ENDS];
};

extern const uint8_t position_code_length[64];
extern const uint8_t position_code[64];
extern const uint8_t position_decode_value[256];
extern const uint8_t position_decode_length[256];

void start_model(HuffmanModel& model);
void update_model(HuffmanModel& model, int symbol);
void rebuild_model(HuffmanModel& model);

}  // namespace pemrix
