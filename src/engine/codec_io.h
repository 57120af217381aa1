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

// Reports done to the observer, when it has a step.
inline void report_progress(const ProgressObserver& progress, int64_t done) {
    if (progress.step != nullptr) progress.step(progress.context, done);
}

// One member to decode: its packed data (the decoder reads no more than packed_size bytes
// from source), the size it claims, where the bytes go, and how.
struct DecodeRequest {
    ByteSource source;
    int64_t packed_size;
    int64_t original_size;
    ByteSink sink;
    bool text_mode;  // CR and 0x1A bytes are checksummed but not written
    ProgressObserver progress;
};

// One source to encode to its end.
struct EncodeRequest {
    ByteSource source;
    ByteSink sink;
    bool text_mode;  // every LF is coded as CR LF
    ProgressObserver progress;
    int threads = 1;  // threads the coder may run on (1: only the caller's)
};

// What a coder did: the CRC of the data in archived form, the bytes it took from its
// source and the bytes it produced (after text-mode conversion for an encoder's source;
// before the text-mode dropping for a decoder's output).
struct CodecResult {
    CodecStatus status;
    uint16_t crc;
    int64_t consumed;
    int64_t produced;
};

