// The match finder: insertion with the search for the longest (then nearest) match,
// deletion by the largest string of the left subtree, and the shared-prefix lengths that
// spare most byte comparisons. Strings are compared eight bytes at a time over the window's
// mirror bytes and padding.
#include "engine/match_finder.h"

#include <bit>
#include <cstring>

#include "engine/model.h"
#include "engine/window.h"

static_assert(std::endian::native == std::endian::little, "the word compares assume little-endian loads");

alignas(64) uint16_t tree_child[LAST_ROOT + 1][2];
uint16_t tree_parent[NO_NODE + 1];
uint8_t prefix_length[NO_NODE + 1];
int match_length;
int match_position;

namespace {

inline uint64_t load_word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// How many leading bytes the strings at a and b share, at most 60; the bytes before start
// are known to agree.
inline unsigned common_length(const uint8_t* a, const uint8_t* b, unsigned start) {
    for (unsigned k = start; k < (unsigned)LOOKAHEAD; k += 8) {
        uint64_t differ = load_word(a + k) ^ load_word(b + k);
        if (differ != 0) {
            k += (unsigned)std::countr_zero(differ) >> 3;
            return k < (unsigned)LOOKAHEAD ? k : (unsigned)LOOKAHEAD;
        }
    }
    return LOOKAHEAD;
}

// The tree of a string: its first byte and a 4-bit hash of the next two.
inline unsigned root_of(const uint8_t* key) {
    unsigned x = (unsigned)(key[1] ^ key[2]);
    return FIRST_ROOT + key[0] + (((x ^ (x >> 4)) & 0x0F) << 8);
}

// Which link of parent leads to child.
inline unsigned side_of(unsigned parent, unsigned child) {
    return tree_child[parent][1] == child ? 1 : 0;
}

}  // namespace

void init_tree() {
    for (int root = FIRST_ROOT; root <= LAST_ROOT; root++) tree_child[root][1] = NO_NODE;
    for (int p = 0; p < WINDOW_SIZE; p++) tree_parent[p] = NO_NODE;
}

void insert_string(int r) {
    const uint8_t* key = window + r;
    unsigned p = root_of(key);
    tree_child[r][0] = tree_child[r][1] = NO_NODE;
    unsigned next = tree_child[p][1];
    unsigned matched = 1;  // bytes the key shares with p, whose side we take next
    unsigned right = 1;    // the key sorts after p
    // "Longest, then nearest" as one number: length above, 4096 - distance below.
    unsigned best = 0;
    while (next != NO_NODE) {
        p = next;
        const uint8_t* node = window + p;
        uint32_t links;
        std::memcpy(&links, tree_child[p], sizeof links);
        unsigned shared = prefix_length[p];
        // The key agrees with p in the bytes it shares with p's parent, unless p's string
        // leaves the parent's earlier (the rare case below); compare from there.
        unsigned length = matched;
        unsigned after = 0;
        for (;;) {
            uint64_t a = load_word(key + length);
            uint64_t b = load_word(node + length);
            if (a != b) {
                length += (unsigned)std::countr_zero(a ^ b) >> 3;
                after = __builtin_bswap64(a) > __builtin_bswap64(b);
                break;
            }
            length += 8;
            if (length >= (unsigned)LOOKAHEAD) break;
        }
        if (shared < matched) {
            // p leaves the parent's string at byte shared, where the key still follows the
            // parent: the key sorts on the parent's side of p.
            length = shared;
            after = right ^ 1;
        }
        if (length >= (unsigned)LOOKAHEAD) length = LOOKAHEAD;
        unsigned score = (length << 12) | (4096 - ((unsigned)(r - (int)p) & (WINDOW_SIZE - 1)));
        best = score > best ? score : best;
        if (length == (unsigned)LOOKAHEAD) {
            // A copy of all 60 bytes: r takes p's place and p leaves the tree.
            unsigned parent = tree_parent[p];
            prefix_length[r] = (uint8_t)shared;
            tree_parent[r] = (uint16_t)parent;
            std::memcpy(tree_child[r], &links, sizeof links);
            tree_parent[tree_child[p][0]] = (uint16_t)r;
            tree_parent[tree_child[p][1]] = (uint16_t)r;
            tree_child[parent][side_of(parent, p)] = (uint16_t)r;
            tree_parent[p] = NO_NODE;
            match_length = LOOKAHEAD;
            match_position = 4095 - (int)(best & 4095);
            return;
        }
        matched = length;
        right = after;
        next = right ? links >> 16 : links & 0xFFFF;
    }
    tree_child[p][right] = (uint16_t)r;
    tree_parent[r] = (uint16_t)p;
    prefix_length[r] = (uint8_t)matched;
    unsigned longest = best >> 12;
    if (longest > (unsigned)MATCH_THRESHOLD) {
        match_length = (int)longest;
        match_position = 4095 - (int)(best & 4095);
    } else {
        match_length = 0;
    }
}

void measure_prefix(int start, int parent, int child) {
    prefix_length[child] =
        parent >= WINDOW_SIZE ? 1 : (uint8_t)common_length(window + parent, window + child, (unsigned)start);
}

void inherit_prefix(int a, int b, int c) {
    if (prefix_length[b] == prefix_length[c]) {
        measure_prefix(prefix_length[b], a, c);
    } else if (prefix_length[b] < prefix_length[c]) {
        prefix_length[c] = prefix_length[b];
    }
}

void delete_string(int p) {
    unsigned parent = tree_parent[p];
    if (parent == NO_NODE) return;
    unsigned left = tree_child[p][0];
    unsigned right = tree_child[p][1];
    unsigned q;
    if (left == NO_NODE || right == NO_NODE) {
        // At most one child: it moves up.
        q = right == NO_NODE ? left : right;
        if (q != NO_NODE) inherit_prefix((int)parent, p, (int)q);
    } else {
        // Two children: the largest string of the left subtree takes p's place.
        q = left;
        if (tree_child[q][1] != NO_NODE) {
            do {
                q = tree_child[q][1];
            } while (tree_child[q][1] != NO_NODE);
            unsigned q_parent = tree_parent[q];
            unsigned q_left = tree_child[q][0];
            if (q_left != NO_NODE) inherit_prefix((int)q_parent, (int)q, (int)q_left);
            measure_prefix(1, (int)q, (int)left);
            tree_child[q_parent][1] = (uint16_t)q_left;
            tree_parent[q_left] = (uint16_t)q_parent;
            tree_child[q][0] = (uint16_t)left;
            tree_parent[left] = (uint16_t)q;
        }
        measure_prefix(1, (int)parent, (int)q);
        measure_prefix(1, (int)q, (int)right);
        tree_child[q][1] = (uint16_t)right;
        tree_parent[right] = (uint16_t)q;
    }
    tree_parent[q] = (uint16_t)parent;
    tree_child[parent][side_of(parent, (unsigned)p)] = (uint16_t)q;
    tree_parent[p] = NO_NODE;
}
