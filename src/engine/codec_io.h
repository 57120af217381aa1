// What every coder of the engine reads from and writes to, and what it answers. The coders
// keep their whole state in records the caller owns and touch no stream, terminal or
// process-wide setting: bytes come from a ByteSource, go to a ByteSink, progress goes to a
// ProgressObserver, and every failure comes back as a CodecStatus.
#pragma once
#include <cstddef>
#include <cstdint>

enum CodecStatus : int {
    CODEC_OK = 0,
    CODEC_READ_ERROR = 1,   // the source failed (its errno is left as the failing call set it)
    CODEC_WRITE_ERROR = 2,  // the sink failed
    CODEC_DAMAGED = 3       // the coded data is inconsistent or needs input past its end
};

// read: up to count bytes into buffer; returns the number delivered (0 at the end), or -1
// on a read error.
struct ByteSource {
    void* context;
    long (*read)(void* context, uint8_t* buffer, size_t count);
};

// write: all count bytes or fail; returns 0, or -1 on a write error.
struct ByteSink {
    void* context;
    int (*write)(void* context, const uint8_t* data, size_t count);
};

// step: called now and then with the number of source bytes consumed so far (encoders) or
// of bytes produced so far (decoders). A null step is never called.
struct ProgressObserver {
    void* context;
    void (*step)(void* context, int64_t done);
};
