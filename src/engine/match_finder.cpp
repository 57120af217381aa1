// The match finder's rarer operations; insertion and deletion are inline in
// match_finder_steps.h. Strings are compared eight bytes at a time over the window's
// mirror bytes and padding.
#include "engine/match_finder.h"

void init_tree(MatchFinder& f) {
    for (int root = FIRST_ROOT; root <= LAST_ROOT; root++) f.tree_child[root][1] = NO_NODE;
    for (int p = 0; p < WINDOW_SIZE; p++) f.tree_parent[p] = NO_NODE;
}

void measure_prefix(MatchFinder& f, int start, int parent, int child) {
    f.prefix_length[child] = prefix_under_parent(f, (unsigned)parent, (unsigned)child, (unsigned)start);
}

void inherit_prefix(MatchFinder& f, int a, int b, int c) {
    prefix_after_move(f, (unsigned)a, (unsigned)b, (unsigned)c);
}
