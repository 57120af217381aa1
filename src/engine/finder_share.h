// What the "-lh1-" encoder's two threads share when a long source is coded on two. The
// match finder's trees fall into two halves by their hash: every insertion and deletion
// touches only the tree of its string, and which strings enter a tree and when depends on
// the source alone, never on the matches chosen. So each thread keeps its own copy of the
// window and runs the tree operations of its own half for every position, in the same order
// as one thread would. The helper writes the match it finds at each of its positions; the
// caller, which also reads the source, chooses the steps and codes them, takes those
// matches where the step begins in a helper's tree.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/doorbell.h"
#include "engine/match_finder.h"
#include "engine/source_reader.h"

// The source bytes read so far, the last SHARED_BLOCKS blocks of them.
constexpr int SHARED_BLOCKS = 4;
constexpr int SHARED_BYTES = SHARED_BLOCKS * SOURCE_BLOCK;
// The helper's matches by position; it is never more than a block and a look-ahead ahead.
constexpr int SHARED_RESULTS = 4 * SOURCE_BLOCK;
// Marks the count of bytes read as final.
constexpr int64_t SOURCE_ENDED = (int64_t)1 << 62;

// Trees of the helper: those whose 4-bit hash (bits 8 to 11 of the root) has its bit set
// here. The caller codes too, so the helper takes the larger share.
constexpr unsigned HELPER_HASHES = 0x01FF;

inline bool helper_tree(unsigned root) {
    return (HELPER_HASHES >> (((root - FIRST_ROOT) >> 8) & 15)) & 1;
}

// A match as the helper hands it on: its length (3 to 60) times 4096 plus its position.
inline uint32_t match_token(int length, unsigned position) {
    return ((uint32_t)length << 12) | position;
}

struct FinderShare {
    alignas(64) uint8_t bytes[SHARED_BYTES];  // byte at source offset o: bytes[(o - base) % SHARED_BYTES]
    uint32_t results[SHARED_RESULTS];         // at position n: length << 12 | position, or 0 for none
    int64_t base;
    // Source bytes read (offsets below it are in bytes), with SOURCE_ENDED once the source
    // has ended; written by the caller.
    alignas(64) std::atomic<int64_t> available;
    Doorbell bytes_bell;
    // Positions the helper has finished: its matches below it are in results, and it needs
    // no source byte below done + LOOKAHEAD - 1 any more; written by the helper.
    alignas(64) std::atomic<int64_t> done;
    Doorbell done_bell;
};
