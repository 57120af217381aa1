// Moving bytes without coding them: the encoder's source, the decoders' sink, the chunked
// copies and the stored members, with the line-end conversion of text mode.
#include "engine/copy.h"

#include <cstring>

#include "base/messages.h"
#include "base/settings.h"
#include "engine/crc.h"

int32_t source_count;
int16_t pending_lf;

namespace {

constexpr uint8_t LF = 0x0A;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t EOF_MARK = 0x1A;

alignas(64) uint8_t shared_copy_storage[COPY_CHUNK];

// The encoder's source, read ahead in blocks so that no byte costs a stdio call.
FILE* source_stream;
uint8_t source_buffer[COPY_CHUNK];
int32_t source_next;
int32_t source_end;
bool source_ended;

FILE* decoded_output;

// Makes source bytes available; false at the end of the source (or after a read error).
bool refill_source() {
    if (source_ended || source_stream == nullptr) return false;
    size_t got = std::fread(source_buffer, 1, sizeof source_buffer, source_stream);
    source_next = 0;
    source_end = (int32_t)got;
    if (got == 0) source_ended = true;
    return got > 0;
}

int32_t chunk_of(int32_t count) {
    return count < COPY_CHUNK ? count : COPY_CHUNK;
}

// One chunk of a copy: at least one byte. Without one, the run ends through read_failure,
// or, when the caller takes a short source itself (short_read given), *short_read is set
// and the result is 0.
int32_t read_chunk(FILE* in, int32_t count, bool* short_read) {
    size_t got = std::fread(copy_buffer(), 1, (size_t)chunk_of(count), in);
    if (got == 0) {
        if (short_read == nullptr) read_failure();
        *short_read = true;
    } else if (short_read != nullptr && std::ferror(in)) {
        // A later read may succeed again, which would leave a hole in the data.
        *short_read = true;
        return 0;
    }
    return (int32_t)got;
}

void write_run(const uint8_t* bytes, size_t length, FILE* out) {
    if (length > 0 && std::fwrite(bytes, 1, length, out) != length) write_failure();
}

}  // namespace

uint8_t* copy_buffer() {
    return shared_copy_storage;
}

void set_source_stream(FILE* source) {
    source_stream = source;
    source_next = 0;
    source_end = 0;
    source_ended = false;
}

void set_decoded_output(FILE* output) {
    decoded_output = output;
}

int get_source_byte() {
    uint8_t byte;
    if (pending_lf) {
        pending_lf = 0;
        byte = LF;
    } else {
        if (source_next == source_end && !refill_source()) return -1;
        byte = source_buffer[source_next++];
        if (byte == LF && settings.text_mode) {
            pending_lf = 1;
            byte = CR;
        }
    }
    running_crc = crc_fold_byte(running_crc, byte);
    ++source_count;
    return byte;
}

int32_t read_source_block(uint8_t* destination, int32_t max) {
    int32_t delivered = 0;
    if (max <= 0) return 0;
    if (pending_lf) {
        pending_lf = 0;
        destination[delivered++] = LF;
    }
    while (delivered < max) {
        if (source_next == source_end && !settings.text_mode && !source_ended && source_stream != nullptr) {
            // Nothing read ahead and nothing to convert: straight into the caller's block.
            size_t got = std::fread(destination + delivered, 1, (size_t)(max - delivered), source_stream);
            if (got == 0) source_ended = true;
            delivered += (int32_t)got;
            continue;
        }
        if (source_next == source_end && !refill_source()) break;
        int32_t span = source_end - source_next;
        if (span > max - delivered) span = max - delivered;
        const uint8_t* from = source_buffer + source_next;
        const void* lf = settings.text_mode ? std::memchr(from, LF, (size_t)span) : nullptr;
        if (lf == nullptr) {
            std::memcpy(destination + delivered, from, (size_t)span);
            delivered += span;
            source_next += span;
            continue;
        }
        // Up to the LF, then CR LF in its place (the LF stays owed when the block is full).
        int32_t before = (int32_t)((const uint8_t*)lf - from);
        std::memcpy(destination + delivered, from, (size_t)before);
        delivered += before;
        source_next += before + 1;
        destination[delivered++] = CR;
        if (delivered < max) {
            destination[delivered++] = LF;
        } else {
            pending_lf = 1;
        }
    }
    running_crc = crc_fold(running_crc, destination, (size_t)delivered);
    source_count += delivered;
    return delivered;
}

void put_decoded_byte(uint8_t byte) {
    running_crc = crc_fold_byte(running_crc, byte);
    if (settings.text_mode && (byte == CR || byte == EOF_MARK)) return;
    putc_unlocked(byte, decoded_output);
}

void put_decoded_block(const uint8_t* bytes, int32_t length) {
    if (length <= 0) return;
    running_crc = crc_fold(running_crc, bytes, (size_t)length);
    if (!settings.text_mode) {
        std::fwrite(bytes, 1, (size_t)length, decoded_output);
        return;
    }
    int32_t start = 0;
    for (int32_t i = 0; i < length; ++i) {
        if (bytes[i] != CR && bytes[i] != EOF_MARK) continue;
        if (i > start) std::fwrite(bytes + start, 1, (size_t)(i - start), decoded_output);
        start = i + 1;
    }
    if (length > start) std::fwrite(bytes + start, 1, (size_t)(length - start), decoded_output);
}

static void copy_counted(FILE* in, FILE* out, int32_t count, int with_crc, bool* short_read) {
    std::fflush(out);
    while (count > 0) {
        int32_t got = read_chunk(in, count, short_read);
        if (got == 0) return;
        write_run(copy_buffer(), (size_t)got, out);
        if (with_crc) running_crc = crc_fold(running_crc, copy_buffer(), (size_t)got);
        count -= got;
    }
}

void copy_bytes(FILE* in, FILE* out, int32_t count, int with_crc) {
    copy_counted(in, out, count, with_crc, nullptr);
}

void copy_raw(FILE* in, FILE* out, int32_t count) {
    copy_bytes(in, out, count, 0);
}

static void copy_adding_cr_counted(FILE* in, FILE* out, int32_t count, bool* short_read) {
    std::fflush(out);
    int32_t total = 0;
    while (count > 0) {
        int32_t got = read_chunk(in, count, short_read);
        if (got == 0) break;
        const uint8_t* chunk = copy_buffer();
        int32_t start = 0;
        for (int32_t i = 0; i < got; ++i) {
            if (chunk[i] != LF) continue;
            write_run(chunk + start, (size_t)(i - start), out);
            running_crc = crc_fold(running_crc, chunk + start, (size_t)(i - start));
            std::putc(CR, out);
            if (std::ferror(out)) write_failure();
            running_crc = crc_fold_byte(running_crc, CR);
            ++total;
            start = i;  // the LF itself begins the next run
        }
        write_run(chunk + start, (size_t)(got - start), out);
        running_crc = crc_fold(running_crc, chunk + start, (size_t)(got - start));
        total += got;
        count -= got;
    }
    source_count = total;
}

void copy_adding_cr(FILE* in, FILE* out, int32_t count) {
    copy_adding_cr_counted(in, out, count, nullptr);
}

void copy_dropping_cr(FILE* in, FILE* out, int32_t count) {
    std::fflush(out);
    while (count > 0) {
        int32_t got = read_chunk(in, count, nullptr);
        const uint8_t* chunk = copy_buffer();
        running_crc = crc_fold(running_crc, chunk, (size_t)got);
        int32_t start = 0;
        for (int32_t i = 0; i < got; ++i) {
            if (chunk[i] != CR) continue;
            write_run(chunk + start, (size_t)(i - start), out);
            start = i + 1;
        }
        write_run(chunk + start, (size_t)(got - start), out);
        count -= got;
    }
}

uint16_t store_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                      bool* source_short) {
    crc_reset();
    *source_short = false;
    if (settings.text_mode) {
        copy_adding_cr_counted(source, output, size, source_short);
        *original = source_count;
        *packed = source_count;
    } else {
        copy_counted(source, output, size, 1, source_short);
        *original = size;
        *packed = size;
    }
    return running_crc;
}

// A stored member's data as it was archived, less its CRs in text mode (which folds every
// byte into the CRC, whatever with_crc says).
static void copy_stored_data(FILE* archive, FILE* output, int32_t size, int with_crc) {
    if (settings.text_mode) {
        copy_dropping_cr(archive, output, size);
    } else {
        copy_bytes(archive, output, size, with_crc);
    }
}

uint16_t melt_stored(FILE* archive, FILE* output, int32_t original_size, const char*) {
    crc_reset();
    copy_stored_data(archive, output, original_size, 1);
    return running_crc;
}

uint16_t melt_stored_unchecked(FILE* archive, FILE* output, int32_t original_size, const char*) {
    copy_stored_data(archive, output, original_size, 0);
    return 0;
}
