// The match finder's two operations that run for every byte, inline for the coding loop,
// with their helpers. Included by match_finder.h.
#pragma once
#include <bit>
#include <cstdint>
#include <cstring>

#include "engine/match_finder.h"
#include "engine/model.h"

namespace pemrix {

static_assert(std::endian::native == std::endian::little, "the word compares assume little-endian loads");

inline uint64_t load_string_word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// How many leading bytes the strings at a and b share, at most 60; the bytes before start
// are known to agree.
inline unsigned common_string_length(const uint8_t* a, const uint8_t* b, unsigned start) {
    for (unsigned k = start; k < (unsigned)LOOKAHEAD; k += 8) {
        uint64_t differ = load_string_word(a + k) ^ load_string_word(b + k);
        if (differ != 0) {
            k += (unsigned)std::countr_zero(differ) >> 3;
            return k < (unsigned)LOOKAHEAD ? k : (unsigned)LOOKAHEAD;
        }
    }
    return LOOKAHEAD;
}

// The words at offset from on: the first pair that differs goes to *a and *b (or the pair
// past the strings' end when all agree); the result is that pair's offset.
inline unsigned longer_string_match(const uint8_t* key, const uint8_t* node, unsigned from, uint64_t* a,
                                    uint64_t* b) {
    for (;; from += 8) {
        *a = load_string_word(key + from);
        *b = load_string_word(node + from);
        if (*a != *b || from >= (unsigned)LOOKAHEAD) return from;
    }
}

// The side a search takes from p: *next becomes the right link when x > y, else the left
// one, and the result says which. Both links are loaded before the compare is known, and
// the choice is a conditional move, since the side is as good as random (the compiler
// makes it one; written out in assembly, or as a jump, it measured no faster).
inline unsigned take_side(const MatchFinder& f, uint64_t x, uint64_t y, unsigned p, unsigned* next) {
    unsigned left = f.tree_child[p][0];
    unsigned right = f.tree_child[p][1];
    *next = x > y ? right : left;
    return x > y;
}

// The tree of a string: its first byte and a 4-bit hash of the next two.
inline unsigned root_of_string(const uint8_t* key) {
    unsigned x = (unsigned)(key[1] ^ key[2]);
    return FIRST_ROOT + key[0] + (((x ^ (x >> 4)) & 0x0F) << 8);
}

// Which link of parent leads to child.
inline unsigned link_side(const MatchFinder& f, unsigned parent, unsigned child) {
    return f.tree_child[parent][1] == child ? 1 : 0;
}

inline unsigned smaller_of(unsigned a, unsigned b) { return a < b ? a : b; }

// The shared-prefix length of c under a new parent a, measured from a byte up to which
// both are known to agree (a root's child has 1). No branch on the root case: the
// comparison runs on some window string and its result is dropped.
inline uint8_t prefix_under_parent(const MatchFinder& f, unsigned a, unsigned c, unsigned from) {
    unsigned length = common_string_length(f.window + (a & (WINDOW_SIZE - 1)), f.window + c, from);
    return (uint8_t)(a >= (unsigned)WINDOW_SIZE ? 1 : length);
}

// inherit_prefix in one measurement: c, a child of b, moves up under a (b's parent). The
// strings of a and c agree at least as far as both agree with b, and where one of them
// leaves b first they differ, so measuring from there gives every case of the rule.
inline void prefix_after_move(MatchFinder& f, unsigned a, unsigned b, unsigned c) {
    unsigned from = smaller_of(f.prefix_length[b], f.prefix_length[c]);
    f.prefix_length[c] = prefix_under_parent(f, a, c, from);
}

// One insertion in progress: the search down the key's tree for r's place, collecting the
// best match on the way.
struct StringSearch {
    const uint8_t* key;
    unsigned r;
    unsigned p;        // the node compared last (at first the tree's root)
    unsigned next;     // the node to compare next
    unsigned matched;  // bytes the key shares with p, whose side the search takes
    unsigned right;    // the key sorts after p
    unsigned best;     // "longest, then nearest" as one number: length above, 4096 - distance below
};

// Links r below the node compared last, on the key's side.
inline void attach_string(MatchFinder& f, const StringSearch& s) {
    f.tree_child[s.p][s.right] = (uint16_t)s.r;
    f.tree_parent[s.r] = (uint16_t)s.p;
    f.prefix_length[s.r] = (uint8_t)s.matched;
}

// Starts inserting r; false when its tree was empty and r is in place already.
inline bool begin_search(MatchFinder& f, StringSearch& s, unsigned r) {
    s.key = f.window + r;
    s.r = r;
    s.p = root_of_string(s.key);
    f.tree_child[r][0] = f.tree_child[r][1] = NO_NODE;
    s.next = f.tree_child[s.p][1];
    s.matched = 1;
    s.right = 1;
    s.best = 0;
    if (s.next != NO_NODE) return true;
    attach_string(f, s);
    return false;
}

// A copy of all 60 bytes: r takes p's place and p leaves the tree.
inline void take_place_of(MatchFinder& f, StringSearch& s, unsigned p) {
    unsigned score = ((unsigned)LOOKAHEAD << 12) | ((p - s.r) & (WINDOW_SIZE - 1));
    s.best = score > s.best ? score : s.best;
    unsigned r = s.r;
    unsigned parent = f.tree_parent[p];
    f.prefix_length[r] = f.prefix_length[p];
    f.tree_parent[r] = (uint16_t)parent;
    std::memcpy(f.tree_child[r], f.tree_child[p], sizeof f.tree_child[p]);
    f.tree_parent[f.tree_child[p][0]] = (uint16_t)r;
    f.tree_parent[f.tree_child[p][1]] = (uint16_t)r;
    f.tree_child[parent][link_side(f, parent, p)] = (uint16_t)r;
    f.tree_parent[p] = NO_NODE;
}

// Compares the key with the next node on the path; false once r is in the tree.
inline bool search_step(MatchFinder& f, StringSearch& s) {
    unsigned p = s.next;
    unsigned shared = f.prefix_length[p];
    unsigned length;
    if (shared < s.matched) {
        // p leaves the parent's string at byte shared, before the key does: there the key
        // still follows the parent, so it sorts on the parent's side of p.
        length = shared;
        s.right ^= 1;
        s.next = f.tree_child[p][s.right];
    } else {
        // The key agrees with p as far as with p's parent: compare from there.
        const uint8_t* node = f.window + p;
        uint64_t a = load_string_word(s.key + s.matched);
        uint64_t b = load_string_word(node + s.matched);
        length = s.matched;
        if (a == b) length = longer_string_match(s.key, node, s.matched + 8, &a, &b);
        length += (unsigned)std::countr_zero(a ^ b) >> 3;
        s.right = take_side(f, __builtin_bswap64(a), __builtin_bswap64(b), p, &s.next);
        if (length >= (unsigned)LOOKAHEAD) [[unlikely]] {
            take_place_of(f, s, p);
            return false;
        }
    }
    unsigned score = (length << 12) | ((p - s.r) & (WINDOW_SIZE - 1));  // 4096 - distance
    s.best = score > s.best ? score : s.best;
    s.matched = length;
    s.p = p;
    if (__builtin_expect(s.next != NO_NODE, 1)) return true;
    attach_string(f, s);
    return false;
}

// The search's best match as the result of the insertion.
inline void finish_search(MatchFinder& f, const StringSearch& s) {
    unsigned longest = s.best >> 12;
    if (longest > (unsigned)MATCH_THRESHOLD) {
        f.match_length = (int)longest;
        f.match_position = 4095 - (int)(s.best & 4095);
    } else {
        f.match_length = 0;
    }
}

// The rest of a long search: the strings are compared whole from their first byte, so
// that the loads wait only for the node.
inline void finish_deep_search(MatchFinder& f, StringSearch& s) {
    const uint8_t* key = s.key;
    uint64_t first = load_string_word(key);
    uint64_t first_in_order = __builtin_bswap64(first);
    unsigned next = s.next;
    unsigned right = s.right;
    unsigned best = s.best;
    unsigned matched = s.matched;
    unsigned p = s.p;
    do {
        p = next;
        const uint8_t* node = f.window + p;
        uint64_t b = load_string_word(node);
        uint64_t differ = first ^ b;
        unsigned length;
        if (differ != 0) [[likely]] {
            length = (unsigned)std::countr_zero(differ) >> 3;
            right = take_side(f, first_in_order, __builtin_bswap64(b), p, &next);
        } else {
            // Only strings that share their first eight bytes can be copies.
            uint64_t a;
            length = longer_string_match(key, node, 8, &a, &b);
            length += (unsigned)std::countr_zero(a ^ b) >> 3;
            if (length >= (unsigned)LOOKAHEAD) [[unlikely]] {
                s.best = best;
                take_place_of(f, s, p);
                return;
            }
            right = take_side(f, __builtin_bswap64(a), __builtin_bswap64(b), p, &next);
        }
        unsigned score = (length << 12) | ((p - s.r) & (WINDOW_SIZE - 1));
        best = score > best ? score : best;
        matched = length;
    } while (next != NO_NODE);
    s.p = p;
    s.right = right;
    s.best = best;
    s.matched = matched;
    attach_string(f, s);
}

// Steps after which a search compares whole strings: few paths in trees of varied strings
// are this long.
constexpr int DEEP_PATH = 16;

// The search of one insertion to its end.
inline void run_search(MatchFinder& f, StringSearch& s) {
    for (int steps = 0; steps < DEEP_PATH; steps++) {
        if (!search_step(f, s)) return;
    }
    finish_deep_search(f, s);
}

inline void insert_string(MatchFinder& f, int r) {
    StringSearch s;
    if (begin_search(f, s, (unsigned)r)) run_search(f, s);
    finish_search(f, s);
}

// insert_string(r1), then insert_string(r2), for strings in different trees: the two
// searches are independent, so they run side by side. The match is r2's.
inline void insert_two_strings(MatchFinder& f, unsigned r1, unsigned r2) {
    StringSearch a, b;
    bool more_a = begin_search(f, a, r1);
    bool more_b = begin_search(f, b, r2);
    for (int steps = 0; more_a && more_b; steps++) {
        if (steps == DEEP_PATH) {
            finish_deep_search(f, a);
            finish_deep_search(f, b);
            finish_search(f, b);
            return;
        }
        more_a = search_step(f, a);
        more_b = search_step(f, b);
    }
    if (more_a) run_search(f, a);
    if (more_b) run_search(f, b);
    finish_search(f, b);
}

inline void delete_string(MatchFinder& f, int p) {
    unsigned parent = f.tree_parent[p];
    if (parent == NO_NODE) return;
    uint32_t links;
    std::memcpy(&links, f.tree_child[p], sizeof links);
    unsigned left = links & 0xFFFF;
    unsigned right = links >> 16;
    unsigned q;
    // Where q's string and the parent's are known to agree when q moves up.
    unsigned from;
    if (left != NO_NODE && right != NO_NODE) {
        // Two children: the largest string of the left subtree, q, takes p's place. The
        // strings on a path that keeps to one side are in order, and for strings in order
        // the shared prefix of the outer two is the smaller of the two neighbouring ones;
        // that settles most new prefix lengths without comparing.
        q = left;
        unsigned q_right = f.tree_child[q][1];
        unsigned q_with_p;  // bytes q's string shares with p's
        if (q_right != NO_NODE) {
            unsigned spine = LOOKAHEAD;  // bytes shared along the right links from left to q
            do {
                q = q_right;
                spine = smaller_of(spine, f.prefix_length[q]);
                q_right = f.tree_child[q][1];
            } while (q_right != NO_NODE);
            unsigned q_parent = f.tree_parent[q];
            unsigned q_left = f.tree_child[q][0];
            prefix_after_move(f, q_parent, q, q_left);  // also for NO_NODE: that entry serves nothing
            // left < q < p: q shares at least left's prefix with p.
            q_with_p = common_string_length(f.window + q, f.window + p, f.prefix_length[left]);
            f.prefix_length[left] = (uint8_t)spine;
            f.tree_child[q_parent][1] = (uint16_t)q_left;
            f.tree_parent[q_left] = (uint16_t)q_parent;
            f.tree_child[q][0] = (uint16_t)left;
            f.tree_parent[left] = (uint16_t)q;
        } else {
            q_with_p = f.prefix_length[q];
        }
        // q < p < right.
        f.prefix_length[right] = (uint8_t)smaller_of(q_with_p, f.prefix_length[right]);
        f.tree_child[q][1] = (uint16_t)right;
        f.tree_parent[right] = (uint16_t)q;
        from = smaller_of(f.prefix_length[p], q_with_p);
    } else {
        // No child or one: it moves up (NO_NODE ^ NO_NODE ^ x is x). A leaf takes the same
        // path; the entries of NO_NODE it then reads and writes serve nothing else.
        q = left ^ right ^ NO_NODE;
        from = smaller_of(f.prefix_length[p], f.prefix_length[q]);
    }
    f.prefix_length[q] = prefix_under_parent(f, parent, q, from);
    f.tree_parent[q] = (uint16_t)parent;
    f.tree_child[parent][link_side(f, parent, (unsigned)p)] = (uint16_t)q;
    f.tree_parent[p] = NO_NODE;
}

}  // namespace pemrix
