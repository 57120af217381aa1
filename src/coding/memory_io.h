// The engine's byte source over bytes in memory, and an observer that keeps the last
// progress count: what the workers that code members ahead give their coders.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/codec_io.h"

struct MemoryReader {
    const std::vector<uint8_t>* bytes;
    size_t at;
};
ByteSource memory_byte_source(MemoryReader* reader);
// step stores done in *last.
ProgressObserver progress_keeper(int64_t* last);
