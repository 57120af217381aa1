// Huffman lengths by the in-place method of Moffat and Katajainen on frequencies sorted in
// ascending order, then limited by moving leaves between depths until the code space is
// filled exactly, the rarest symbols taking the longest codes.
#include "engine/code_lengths.h"

#include <algorithm>

namespace pemrix {

namespace {

// weight[0..n-1] ascending on entry, code lengths (descending) on return; n >= 2.
void minimum_redundancy_lengths(uint32_t* a, int n) {
    a[0] += a[1];
    int root = 0;
    int leaf = 2;
    for (int next = 1; next < n - 1; ++next) {
        if (leaf >= n || a[root] < a[leaf]) {
            a[next] = a[root];
            a[root++] = (uint32_t)next;
        } else {
            a[next] = a[leaf++];
        }
        if (leaf >= n || (root < next && a[root] < a[leaf])) {
            a[next] += a[root];
            a[root++] = (uint32_t)next;
        } else {
            a[next] += a[leaf++];
        }
    }
    a[n - 2] = 0;
    for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
    int available = 1;
    int used = 0;
    uint32_t depth = 0;
    root = n - 2;
    int next = n - 1;
    while (available > 0) {
        while (root >= 0 && a[root] == depth) {
            ++used;
            --root;
        }
        while (available > used) {
            a[next--] = depth;
            --available;
        }
        available = 2 * used;
        ++depth;
        used = 0;
    }
}

}  // namespace

int build_code_lengths(const uint32_t* frequencies, int symbols, int limit, uint8_t* lengths,
                       CodeLengthScratch& scratch) {
    int n = 0;
    for (int s = 0; s < symbols; ++s) {
        lengths[s] = 0;
        if (frequencies[s] != 0) scratch.order[n++] = (uint16_t)s;
    }
    if (n == 0) return 0;
    if (n == 1) {
        lengths[scratch.order[0]] = 1;
        return 1;
    }
    // Ascending by frequency; among equals the higher symbol first, so that the lower one
    // ends up with the shorter (or equal) code.
    std::sort(scratch.order, scratch.order + n, [frequencies](uint16_t x, uint16_t y) {
        return frequencies[x] != frequencies[y] ? frequencies[x] < frequencies[y] : x > y;
    });
    for (int i = 0; i < n; ++i) scratch.weight[i] = frequencies[scratch.order[i]];
    minimum_redundancy_lengths(scratch.weight, n);

    // Counts of each length, the deep ones clamped to the limit; then the code space is
    // made exactly full again: leaves move one level down from the deepest level above the
    // limit that has any while it is overfull, and up while it is underfull.
    int count[33] = {};
    for (int i = 0; i < n; ++i) ++count[std::min((int)scratch.weight[i], limit)];
    const uint64_t full = 1ull << limit;
    uint64_t space = 0;
    for (int l = 1; l <= limit; ++l) space += (uint64_t)count[l] << (limit - l);
    while (space > full) {
        int l = limit - 1;
        while (count[l] == 0) --l;
        --count[l];
        count[l + 1] += 1;
        space -= 1ull << (limit - l - 1);
    }
    while (space < full) {
        int l = limit;
        while (count[l] == 0 || (1ull << (limit - l)) > full - space) --l;
        --count[l];
        ++count[l - 1];
        space += 1ull << (limit - l);
    }
    // The shortest lengths to the most frequent symbols (the end of order).
    int i = n - 1;
    for (int l = 1; l <= limit; ++l) {
        for (int k = 0; k < count[l]; ++k) lengths[scratch.order[i--]] = (uint8_t)l;
    }
    return n;
}

void assign_canonical_codes(const uint8_t* lengths, int symbols, uint16_t* codes) {
    int count[17] = {};
    for (int s = 0; s < symbols; ++s) ++count[lengths[s]];
    count[0] = 0;
    uint32_t next[17] = {};
    uint32_t code = 0;
    for (int l = 1; l <= 16; ++l) {
        code = (code + (uint32_t)count[l - 1]) << 1;
        next[l] = code;
    }
    for (int s = 0; s < symbols; ++s) {
        codes[s] = lengths[s] != 0 ? (uint16_t)next[lengths[s]]++ : 0;
    }
}

}  // namespace pemrix
