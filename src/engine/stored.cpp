/*
 * Copies a counted number of bytes from a source to a sink in pieces of at most COPY_CHUNK, adding
 * or dropping CRs on request. One CopyRun lasts the whole call and gathers the CRC, counts and
 * status, while the converters keep no state between pieces. A failed read or write ends the loop,
 * and the result keeps the counts reached by then.
 */
#include "engine/stored.h"

#include "engine/crc.h"

namespace pemrix {

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

struct CopyRun {
    const CopyRequest& request;
    CodecResult result;

    bool write(const uint8_t* bytes, int64_t length) {
        if (length <= 0) return true;
        if (request.sink.write(request.sink.context, bytes, (size_t)length) != 0) {
            result.status = CODEC_WRITE_ERROR;
            return false;
        }
        result.produced += length;
        return true;
    }
    void fold(const uint8_t* bytes, int64_t length) {
        if (length > 0) result.crc = crc_fold(result.crc, bytes, (size_t)length);
    }
};

// A CR before every LF (also one that already follows a CR); the CRC covers what is written.
bool write_adding_cr(CopyRun& run, const uint8_t* chunk, int64_t got) {
    static constexpr uint8_t CR_BYTE[1] = {CR};
    int64_t start = 0;
    for (int64_t i = 0; i < got; ++i) {
        // For "a", LF, "b" the writes are "a", CR, then LF and "b": three bytes in, four out.
        if (chunk[i] != LF) continue;
        if (!run.write(chunk + start, i - start) || !run.write(CR_BYTE, 1)) return false;
        run.fold(chunk + start, i - start);
        run.fold(CR_BYTE, 1);
        start = i;  // the LF itself begins the next run
    }
    if (!run.write(chunk + start, got - start)) return false;
    run.fold(chunk + start, got - start);
    return true;
}

// The runs between CRs; the CRC covers the chunk as read.
bool write_dropping_cr(CopyRun& run, const uint8_t* chunk, int64_t got) {
    run.fold(chunk, got);
    int64_t start = 0;
    for (int64_t i = 0; i < got; ++i) {
        if (chunk[i] != CR) continue;
        // Adjacent CRs give an empty run, which write accepts without calling the sink.
        if (!run.write(chunk + start, i - start)) return false;
        start = i + 1;
    }
    return run.write(chunk + start, got - start);
}

}  // namespace

CodecResult stored_copy(StoredCopy* handle, const CopyRequest& request) {
    StoredCopy& copy = *handle;
    CopyRun run{request, CodecResult{CODEC_OK, 0, 0, 0}};
    int64_t count = request.count;
    while (count > 0) {
        // Compared at 64 bits before the cast, so a count too large for size_t is not cut short.
        size_t want = count < COPY_CHUNK ? (size_t)count : (size_t)COPY_CHUNK;
        long got = request.source.read(request.source.context, copy.chunk, want);
        // An early end (0) is an error too, since count bytes are still due.
        if (got <= 0) {
            run.result.status = CODEC_READ_ERROR;
            break;
        }
        run.result.consumed += got;
        bool written;
        if (request.line_ends == LINE_ENDS_CR_ADDED) {
            written = write_adding_cr(run, copy.chunk, got);
        } else if (request.line_ends == LINE_ENDS_CR_DROPPED) {
            written = write_dropping_cr(run, copy.chunk, got);
        } else {
            written = run.write(copy.chunk, got);
            // Only the plain copy heeds with_crc; both conversions always fold.
            if (request.with_crc) run.fold(copy.chunk, got);
        }
        if (!written) break;
        // Counts bytes read, not written, so added or dropped CRs don't change how much is taken
        // from the source.
        count -= got;
    }
    return run.result;
}

}  // namespace pemrix
