// The bounded ring between the two stages of the "-lh1-" encoder when it codes on two
// threads: the match finder fills chunks of tokens (literals and matches) and the model and
// bit output empty them in order. One filling thread, one emptying thread; a side waits only
// when the ring is full or empty, and a chunk changes hands with one atomic store.
#pragma once
#include <atomic>
#include <cstdint>

#include "engine/doorbell.h"

namespace pemrix {

constexpr int TOKEN_CHUNK = 4096;  // tokens per chunk
constexpr int TOKEN_CHUNKS = 8;    // chunks in the ring

// A literal is its byte (below 256); a match is its length (3 to 60) times 4096 plus its
// position.
inline uint32_t match_token(int length, unsigned position) {
    return ((uint32_t)length << 12) | position;
}

struct TokenChunk {
    int32_t count;
    bool last;  // no chunk follows
    uint32_t tokens[TOKEN_CHUNK];
};

struct TokenRing {
    TokenChunk chunks[TOKEN_CHUNKS];
    // Counts of chunks handed over and given back; each side writes only its own, and
    // rings the other side's bell after it.
    alignas(64) std::atomic<uint32_t> filled;
    Doorbell filled_bell;
    alignas(64) std::atomic<uint32_t> emptied;
    Doorbell emptied_bell;
    // Set by the emptying side once its output failed: the filling side stops early.
    alignas(64) std::atomic<bool> output_failed;
};

inline void start_token_ring(TokenRing& ring) {
    ring.filled.store(0, std::memory_order_relaxed);
    ring.emptied.store(0, std::memory_order_relaxed);
    ring.output_failed.store(false, std::memory_order_relaxed);
}

// The filling side: the chunk to fill next, once there is room for it.
inline TokenChunk& chunk_to_fill(TokenRing& ring) {
    uint32_t filled = ring.filled.load(std::memory_order_relaxed);
    wait_until(ring.emptied_bell, [&] { return filled - ring.emptied.load() < (uint32_t)TOKEN_CHUNKS; });
    return ring.chunks[filled % TOKEN_CHUNKS];
}

inline void hand_over_chunk(TokenRing& ring) {
    ring.filled.fetch_add(1);
    ring_bell(ring.filled_bell);
}

// The emptying side: the chunk after the `taken` given back so far, once it is filled.
inline const TokenChunk& chunk_to_empty(TokenRing& ring, uint32_t taken) {
    wait_until(ring.filled_bell, [&] { return ring.filled.load() != taken; });
    return ring.chunks[taken % TOKEN_CHUNKS];
}

inline void give_back_chunk(TokenRing& ring) {
    ring.emptied.fetch_add(1);
    ring_bell(ring.emptied_bell);
}

}  // namespace pemrix
