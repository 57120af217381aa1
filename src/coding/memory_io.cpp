/*
 * Lets the engine read from memory and report progress through its callback records, each pairing
 * a caller's object with the function that casts it back; the record holds only a pointer, so that
 * object must outlive the coding.
 */
#include "coding/memory_io.h"

#include <cstring>

namespace {

long read_memory(void* context, uint8_t* buffer, size_t count) {
    MemoryReader* reader = static_cast<MemoryReader*>(context);
    // Needs at <= size: the unsigned difference would otherwise wrap to a huge count.
    size_t left = reader->bytes->size() - reader->at;
    size_t given = count < left ? count : left;
    std::memcpy(buffer, reader->bytes->data() + reader->at, given);
    reader->at += given;
    return (long)given;
}

long read_slice(void* context, uint8_t* buffer, size_t count) {
    SliceReader* reader = static_cast<SliceReader*>(context);
    size_t left = reader->size - reader->at;
    // With 10 bytes left, a request for 16 gets 10 and the next gets 0, the end of the data.
    size_t given = count < left ? count : left;
    // An empty slice may have a null pointer, which memcpy must not be given even for zero bytes.
    if (given > 0) std::memcpy(buffer, reader->bytes + reader->at, given);
    reader->at += given;
    return (long)given;
}

// Each report overwrites the one before.
void keep_progress(void* context, int64_t done) {
    *static_cast<int64_t*>(context) = done;
}

}  // namespace

pemrix::ByteSource memory_byte_source(MemoryReader* reader) {
    return pemrix::ByteSource{reader, read_memory};
}

pemrix::ByteSource slice_byte_source(SliceReader* reader) {
    return pemrix::ByteSource{reader, read_slice};
}

pemrix::ProgressObserver progress_keeper(int64_t* last) {
    return pemrix::ProgressObserver{last, keep_progress};
}
