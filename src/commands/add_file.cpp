#include "commands/add_file.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "coding/freeze_ahead.h"
#include "coding/member_coding.h"
#include "coding/source_file.h"
#include "format/header.h"
#include "platform/host.h"
#include "progress/progress.h"

void seek_or_fail(FILE* stream, long offset, int whence, const char* name) {
    if (std::fseek(stream, offset, whence) != 0) fatal_error(name, errno);
}

long tell_or_fail(FILE* stream, const char* name) {
    long position = std::ftell(stream);
    if (position < 0) fatal_error(name, errno);
    return position;
}

// A source that failed or changed while it was read is not archived at all, and the caller
// keeps the old member. The message gives the system's reason when there is one.
static bool refuse_unwritten(const char* name, int error_code) {
    std::string text = std::string(name) + (error_code != 0 ? " - not archived, read failed" : CHANGED_TEXT);
    show_message("Error:", text.c_str(), error_code != 0 ? error_code : NO_CAUSE);
    return false;
}

// The same when part of its member was written already: that goes.
static bool refuse_unread(FILE* new_archive, const char* new_archive_name, long header_start, const char* name,
                          int error_code) {
    seek_or_fail(new_archive, header_start, SEEK_SET, new_archive_name);
    if (std::fflush(new_archive) != 0) write_failure(errno);
    Outcome cut = set_stream_length(new_archive, header_start);
    if (cut.failed()) write_failure(cut.cause);
    return refuse_unwritten(name, error_code);
}

// The display of a file that a worker compressed, as the encoder shows it while it codes.
static void show_frozen_progress(const FrozenFile& frozen, const EntryHeader* header) {
    const pemrix::CodecResult& result = frozen.result;
    progress_start(header->name, header->original_size, "Freezing");
    progress_tick(frozen.progress);
    int64_t percentage = result.consumed > 0 ? result.produced * 100 / result.consumed : 100;
    progress_end_freeze(header->name, "Frozen", (int16_t)(percentage < INT16_MAX ? percentage : INT16_MAX));
}

// Whether the sizes the member came to fit the header written before its data: a file
// that grew while it was read may have outgrown them.
static bool sizes_fit_header(const EntryHeader* header, const MemberSizes& sizes) {
    int64_t limit = header->level == 0 ? INT32_MAX : header->wide_sizes ? INT64_MAX : WIDE_SIZES_FROM;
    return sizes.original <= limit && sizes.packed <= limit;
}

bool add_file(FILE* file, FILE* new_archive, const char* new_archive_name, EntryHeader* header, bool text_mode,
              const char* path, const FileStatus* seen) {
    NamedFiles named(header->name, new_archive_name);
    const char* shown_name = path != nullptr ? path : header->name;
    long file_start = tell_or_fail(file, header->name);
    long header_start = tell_or_fail(new_archive, new_archive_name);
    // Never more than the size the file was seen with, so that a file that grows (or a
    // device in its place) cannot keep the run reading.
    int64_t read_limit = seen != nullptr ? seen->size : -1;
    // An empty file is an empty stored member, except in the seed's own method.
    if (header->original_size == 0 && !same_method(header->method_id, "-lh1-")) std::memcpy(header->method_id, "-lh0-", 5);
    write_header(new_archive, header);
    if (header->original_size == 0) {
        if (seen != nullptr && !source_unchanged(file, *seen, 0)) {
            return refuse_unread(new_archive, new_archive_name, header_start, shown_name, 0);
        }
        std::printf("%s - not frozen\n", on_stdout(header->name).c_str());
        return true;
    }
    long data_start = tell_or_fail(new_archive, new_archive_name);
    bool store_only = same_method(header->method_id, "-lh0-");
    MemberSizes sizes{0, 0};
    uint16_t crc = 0;
    int error_code = 0;
    if (!store_only) {
        crc = encode_member(file, new_archive, header->method_id, header->original_size, &sizes, header->name,
                             read_limit, text_mode);
        // The encoder takes a failed read for the end of its source.
        error_code = sizes.read_error;
    }
    if (error_code != 0) return refuse_unread(new_archive, new_archive_name, header_start, shown_name, error_code);
    long data_end;
    if (store_only || sizes.packed >= sizes.original) {
        // Compression did not pay: store the bytes the encoder read instead. That count,
        // not the size the file had when it was looked up, keeps the member consistent when
        // the file grew or shrank meanwhile. In text mode the encoder counted the added
        // CRs, so the bytes read are taken from the file's position (it read to the end).
        // A worker kept the bytes it read. A member stored from the start takes the size
        // the file had when it was looked up.
        int64_t raw = store_only ? header->original_size : sizes.original;
        if (text_mode && !store_only) raw = tell_or_fail(file, header->name) - file_start;
        seek_or_fail(file, file_start, SEEK_SET, header->name);
        seek_or_fail(new_archive, data_start, SEEK_SET, new_archive_name);
        bool source_short = false;
        if (store_only) progress_start(header->name, header->original_size, "Freezing");
        crc = store_file(file, new_archive, raw, &sizes, &source_short, text_mode);
        if (store_only) progress_end_freeze(header->name, "Frozen", 100);
        int short_error = source_short ? sizes.read_error : 0;
        if (source_short) return refuse_unread(new_archive, new_archive_name, header_start, shown_name, short_error);
        if (std::fflush(new_archive) != 0) write_failure(errno);
        data_end = tell_or_fail(new_archive, new_archive_name);
        // The longer compressed bytes still follow the stored ones: cut them off.
        Outcome cut = set_stream_length(new_archive, data_end);
        if (cut.failed()) write_failure(cut.cause);
        std::memcpy(header->method_id, "-lh0-", 5);
    } else {
        data_end = tell_or_fail(new_archive, new_archive_name);
    }
    // A file read whole in turn is stored only when it still is as it was seen: its size and
    // time, with every byte of that size read.
    if (seen != nullptr &&
        !source_unchanged(file, *seen, tell_or_fail(file, header->name) - file_start)) {
        return refuse_unread(new_archive, new_archive_name, header_start, shown_name, 0);
    }
    if (!sizes_fit_header(header, sizes)) return refuse_unread(new_archive, new_archive_name, header_start, shown_name, 0);
    header->crc = crc;
    header->original_size = sizes.original;
    header->packed_size = sizes.packed;
    seek_or_fail(new_archive, header_start, SEEK_SET, new_archive_name);
    write_header(new_archive, header);
    seek_or_fail(new_archive, data_end, SEEK_SET, new_archive_name);
    return true;
}

bool add_frozen_file(const FrozenFile& frozen, FILE* new_archive, const char* new_archive_name, EntryHeader* header,
                     const char* shown_name) {
    NamedFiles named(header->name, new_archive_name);
    if (frozen.changed) return refuse_unwritten(shown_name, 0);
    show_frozen_progress(frozen, header);
    if (frozen.read_error != 0) return refuse_unwritten(shown_name, frozen.read_error);
    bool stored = frozen.packed.empty();
    const std::vector<uint8_t>& data = stored ? frozen.raw : frozen.packed;
    MemberSizes sizes{stored ? (int64_t)data.size() : frozen.result.consumed, (int64_t)data.size()};
    if (!sizes_fit_header(header, sizes)) return refuse_unwritten(shown_name, 0);
    if (stored) std::memcpy(header->method_id, "-lh0-", 5);
    header->crc = stored ? frozen.stored_crc : frozen.result.crc;
    header->original_size = sizes.original;
    header->packed_size = sizes.packed;
    write_header(new_archive, header);
    if (std::fwrite(data.data(), 1, data.size(), new_archive) != data.size()) write_failure(errno);
    return true;
}

bool add_directory(FILE* new_archive, const char* new_archive_name, const EntryHeader* header) {
    NamedFiles named(nullptr, new_archive_name);
    write_header(new_archive, header);
    if (!settings.quiet) std::printf("%s - directory\n", on_stdout(header->name).c_str());
    return true;
}
