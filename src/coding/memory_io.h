// The engine's byte source over bytes in memory, and an observer that keeps the last
// progress count: what the workers that code members ahead give their coders.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/pemrix_engine.h"

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};
pemrix::ByteSource memory_byte_source(MemoryReader* reader);
// The same over bytes that belong to something larger (a member's data in a run's block).
struct SliceReader {
    const uint8_t* bytes;
    size_t size;
    size_t at;
};
pemrix::ByteSource slice_byte_source(SliceReader* reader);
// step stores done in *last.
pemrix::ProgressObserver progress_keeper(int64_t* last);
