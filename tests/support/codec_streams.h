// The engine's byte source and byte sink over memory, for tests, fuzz targets and benches:
// a source that can deliver in small pieces, fail, or hold more bytes than a coder may take,
// and a sink that keeps what it gets or fails after some bytes.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/pemrix_engine.h"

namespace testing_support {

struct MemorySource {
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;              // bytes delivered so far
    size_t piece = SIZE_MAX;    // at most this many per read
    size_t fail_at = SIZE_MAX;  // a read from this offset on fails
};

inline long memory_source_read(void* context, uint8_t* buffer, size_t count) {
    auto* s = static_cast<MemorySource*>(context);
    if (s->at >= s->fail_at) return -1;
    size_t n = s->size - s->at;
    if (n > count) n = count;
    if (n > s->piece) n = s->piece;
    if (n > s->fail_at - s->at) n = s->fail_at - s->at;
    if (n > 0) std::memcpy(buffer, s->data + s->at, n);
    s->at += n;
    return (long)n;
}

inline pemrix::ByteSource memory_source(MemorySource* s) {
    return pemrix::ByteSource{s, memory_source_read};
}

struct MemorySink {
    std::vector<uint8_t> bytes;
    size_t fail_after = SIZE_MAX;  // a write that would pass this many bytes fails
    size_t writes = 0;
};

inline int memory_sink_write(void* context, const uint8_t* data, size_t count) {
    auto* s = static_cast<MemorySink*>(context);
    ++s->writes;
    if (s->bytes.size() + count > s->fail_after) return -1;
    s->bytes.insert(s->bytes.end(), data, data + count);
    return 0;
}

inline pemrix::ByteSink memory_sink(MemorySink* s) {
    return pemrix::ByteSink{s, memory_sink_write};
}

// A sink that only counts (for benches).
inline int counting_sink_write(void* context, const uint8_t*, size_t count) {
    *static_cast<uint64_t*>(context) += count;
    return 0;
}

inline pemrix::ByteSink counting_sink(uint64_t* total) {
    return pemrix::ByteSink{total, counting_sink_write};
}

}  // namespace testing_support
