// Stored data ("-lh0-", "-lz4-") and plain copies: chunked, with the CRC and the line-end
// conversion of text mode.
#pragma once
#include <cstdint>

#include "engine/codec_io.h"

constexpr int COPY_CHUNK = 16384;

enum LineEnds : int {
    LINE_ENDS_KEPT = 0,
    LINE_ENDS_CR_ADDED = 1,    // storing in text mode: a CR before every LF
    LINE_ENDS_CR_DROPPED = 2,  // extracting in text mode: every CR left out
};

struct StoredCopy {
    alignas(64) uint8_t chunk[COPY_CHUNK];
};

struct CopyRequest {
    ByteSource source;
    ByteSink sink;
    int64_t count;       // bytes to take from the source; a source that ends sooner fails
    LineEnds line_ends;
    bool with_crc;       // fold the archived form into the CRC (always with CR_DROPPED)
};

// Copies count bytes. The CRC covers the data in archived form: what is written when CRs
// are added, what is read when they are dropped. consumed counts the bytes read, produced
// the bytes written. A source that ends before count bytes gives CODEC_READ_ERROR.
CodecResult stored_copy(StoredCopy& copy, const CopyRequest& request);
