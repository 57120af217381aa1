/*
 * Bytes go from the source callback through the reader's buffer to the caller, one at a time or in
 * blocks, and both ways share the same cursor, owed LF, CRC and count, so calls of either kind may
 * be mixed. start_source_reader must run first. End and failure look alike to the caller; only
 * status tells them apart.
 */
#include "engine/source_reader.h"

#include <cstring>

#include "engine/crc.h"

namespace pemrix {

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;

// One read of the source into destination; 0 at its end or after a failure.
int32_t read_from_source(SourceReader& reader, uint8_t* destination, int32_t max) {
    // The end is sticky: after a 0 or negative read the callback is not called again, and the
    // status stays as set.
    if (reader.ended) return 0;
    long got = reader.source.read(reader.source.context, destination, (size_t)max);
    if (got <= 0) {
        if (got < 0) reader.status = CODEC_READ_ERROR;
        reader.ended = true;
        return 0;
    }
    return (int32_t)got;
}

// On failure next and end are both 0, so the buffer still reads as empty and later calls fail the
// same way.
bool refill(SourceReader& reader) {
    reader.next = 0;
    reader.end = read_from_source(reader, reader.buffer, SOURCE_BLOCK);
    return reader.end > 0;
}

}  // namespace

void start_source_reader(SourceReader& reader, ByteSource source, bool text_mode) {
    reader.source = source;
    reader.text_mode = text_mode;
    reader.pending_lf = false;
    reader.ended = false;
    reader.status = CODEC_OK;
    reader.crc = 0;
    reader.count = 0;
    reader.next = 0;
    reader.end = 0;
}

int get_source_byte(SourceReader& reader) {
    uint8_t byte;
    if (reader.pending_lf) {
        reader.pending_lf = false;
        // The owed LF skips the conversion below, which would otherwise put another CR before it.
        byte = LF;
    } else {
        if (reader.next == reader.end && !refill(reader)) return -1;
        byte = reader.buffer[reader.next++];
        if (byte == LF && reader.text_mode) {
            reader.pending_lf = true;
            byte = CR;
        }
    }
    reader.crc = crc_fold_byte(reader.crc, byte);
    ++reader.count;
    return byte;
}

int32_t read_source_block(SourceReader& reader, uint8_t* destination, int32_t max) {
    int32_t delivered = 0;
    if (max <= 0) return 0;
    if (reader.pending_lf) {
        reader.pending_lf = false;
        destination[delivered++] = LF;
    }
    while (delivered < max) {
        if (reader.next == reader.end && !reader.text_mode) {
            // Nothing read ahead and nothing to convert: straight into the caller's block.
            int32_t got = read_from_source(reader, destination + delivered, max - delivered);
            if (got == 0) break;
            delivered += got;
            continue;
        }
        if (reader.next == reader.end && !refill(reader)) break;
        int32_t span = reader.end - reader.next;
        if (span > max - delivered) span = max - delivered;
        const uint8_t* from = reader.buffer + reader.next;
        const void* lf = reader.text_mode ? std::memchr(from, LF, (size_t)span) : nullptr;
        if (lf == nullptr) {
            std::memcpy(destination + delivered, from, (size_t)span);
            delivered += span;
            reader.next += span;
            continue;
        }
        // Up to the LF, then CR LF in its place (the LF stays owed when the block is full).
        int32_t before = (int32_t)((const uint8_t*)lf - from);
        // The LF lies inside span, so before < span <= max - delivered and the CR always fits.
        // With "ab", LF and max 3, this call gives a, b, CR and the next starts with LF.
        std::memcpy(destination + delivered, from, (size_t)before);
        delivered += before;
        reader.next += before + 1;
        destination[delivered++] = CR;
        if (delivered < max) {
            destination[delivered++] = LF;
        } else {
            reader.pending_lf = true;
        }
    }
    // Folding once at the end covers the inserted CRs and a leading owed LF, and also bytes
    // delivered before a read error.
    reader.crc = crc_fold(reader.crc, destination, (size_t)delivered);
    reader.count += delivered;
    return delivered;
}

}  // namespace pemrix
