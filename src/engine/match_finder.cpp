// The match finder's storage and its rarer operations; insertion and deletion are inline
// in match_finder_steps.h. Strings are compared eight bytes at a time over the window's
// mirror bytes and padding.
#include "engine/match_finder.h"

alignas(64) uint16_t tree_child[LAST_ROOT + 1][2];
uint16_t tree_parent[NO_NODE + 1];
uint8_t prefix_length[NO_NODE + 1];
int match_length;
int match_position;

void init_tree() {
    for (int root = FIRST_ROOT; root <= LAST_ROOT; root++) tree_child[root][1] = NO_NODE;
    for (int p = 0; p < WINDOW_SIZE; p++) tree_parent[p] = NO_NODE;
}

void measure_prefix(int start, int parent, int child) {
    prefix_length[child] = prefix_under_parent((unsigned)parent, (unsigned)child, (unsigned)start);
}

void inherit_prefix(int a, int b, int c) {
    prefix_after_move((unsigned)a, (unsigned)b, (unsigned)c);
}
