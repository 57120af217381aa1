// The encoder's match finder: 4096 binary search trees over the 60-byte strings that begin
// at the window positions, chosen by a hash of the first three bytes. Its record holds the
// window too, since every comparison reads it.
#pragma once
#include <cstdint>

#include "engine/model.h"

namespace pemrix {

constexpr uint16_t NO_NODE = 4096;
constexpr int FIRST_ROOT = 4097;
constexpr int LAST_ROOT = 8192;

// 4096 ring bytes, 59 mirror bytes, and padding so that 8-byte loads near the end stay inside.
constexpr int WINDOW_BUFFER_SIZE = WINDOW_SIZE + LOOKAHEAD - 1 + 64;

struct MatchFinder {
    // Links of positions 0 to 4095, NO_NODE and the roots: [0] left, [1] right (a root uses
    // only its right link, which leads to its tree's top node).
    alignas(64) uint16_t tree_child[LAST_ROOT + 1][2];
    uint16_t tree_parent[NO_NODE + 1];   // NO_NODE: in no tree
    uint8_t prefix_length[NO_NODE + 1];  // bytes shared with the parent's string, 1 to 60
    int match_length;    // longest match of at least 3 bytes found by insert_string, else 0
    int match_position;  // its distance minus one (nearest among equally long ones)
    alignas(64) uint8_t window[WINDOW_BUFFER_SIZE];
};

void init_tree(MatchFinder& f);
// Inserts the string at r into its tree and leaves the best match in match_length and
// match_position (inline, below).
inline void insert_string(MatchFinder& f, int r);
// insert_string(r1), then insert_string(r2), for two strings that belong to different
// trees (inline, below).
inline void insert_two_strings(MatchFinder& f, unsigned r1, unsigned r2);
// Removes p from its tree, if it is in one (inline, below).
inline void delete_string(MatchFinder& f, int p);
void measure_prefix(MatchFinder& f, int start, int parent, int child);
void inherit_prefix(MatchFinder& f, int a, int b, int c);

}  // namespace pemrix

#include "engine/match_finder_steps.h"
