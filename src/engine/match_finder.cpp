// The match finder's rarer operations; insertion and deletion are inline in
// match_finder_steps.h. Strings are compared eight bytes at a time over the window's
// mirror bytes and padding.
#include "engine/match_finder.h"

#include <algorithm>

namespace pemrix {

void init_tree(MatchFinder& f) {
    // Both links of every root (the left one unused), so that the stores are contiguous.
    std::fill(&f.tree_child[FIRST_ROOT][0], &f.tree_child[LAST_ROOT][1] + 1, NO_NODE);
    std::fill(f.tree_parent, f.tree_parent + WINDOW_SIZE, NO_NODE);
}

void measure_prefix(MatchFinder& f, int start, int parent, int child) {
    f.prefix_length[child] = prefix_under_parent(f, (unsigned)parent, (unsigned)child, (unsigned)start);
}

void inherit_prefix(MatchFinder& f, int a, int b, int c) {
    prefix_after_move(f, (unsigned)a, (unsigned)b, (unsigned)c);
}

}  // namespace pemrix
