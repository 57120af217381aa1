/*
 * Brings an archive to the point where its members can be read: it is opened by name or taken from
 * standard input, and its first bytes are tested for other formats. That test consumes bytes, so
 * it rewinds a stream that can seek and otherwise returns one with those bytes in front. Callers
 * must therefore go on with the returned stream, not the one they passed in. Whether ftell fails
 * decides between seeking and reading here.
 */
#include "commands/archive_open.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "format/foreign_magic.h"
#include "format/header_fields.h"
#include "format/naming.h"
#include "platform/host.h"

FILE* open_or_die(const char* path, const char* mode) {
    OpenedStream opened = open_stream(path, mode);
    if (opened.stream == nullptr) fatal_error(path, opened.cause);
    return opened.stream;
}

// *used ends as the name tried last, so a failure is reported under it. It may point into
// completed, which must live as long as *used is needed.
OpenedStream open_archive_completing(const char* name, char* completed, const char** used) {
    *used = name;
    OpenedStream opened = open_stream(name, "rb");
    if (opened.stream != nullptr) return opened;
    if (!complete_archive_name(completed, name)) return opened;
    *used = completed;
    return open_stream(completed, "rb");
}

bool is_standard_stream_name(const char* name) {
    return std::strcmp(name, "-") == 0;
}

// The walk reads headers and small members' data from the stream's buffer: a large one
// takes the archive in few reads.
constexpr size_t ARCHIVE_BUFFER_SIZE = 1 << 17;

void open_archive_or_die(const char* name, OpenedArchive* archive) {
    archive->name = name;
    if (is_standard_stream_name(name)) {
        if (stdin_is_terminal()) fatal_error("- - standard input is a terminal, not an archive", NO_CAUSE);
        // (Standard input may have been read already: its buffer stays.)
        archive->from_stdin = true;
        archive->stream = refuse_foreign_archive(stdin, name, &archive->read_cause);
        return;
    }
    OpenedStream opened = open_archive_completing(name, archive->completed, &archive->name);
    if (opened.stream == nullptr) fatal_error(archive->name, opened.cause);
    archive->buffer = std::make_unique_for_overwrite<char[]>(ARCHIVE_BUFFER_SIZE);
    // Must come before the first read of the stream, which refuse_foreign_archive does. The buffer
    // belongs to archive and has to outlast the stream's use.
    std::setvbuf(opened.stream, archive->buffer.get(), _IOFBF, ARCHIVE_BUFFER_SIZE);
    // Named otherwise (/dev/stdin), it is standard input all the same.
    archive->from_stdin = stream_is_standard_input(opened.stream) != 0;
    archive->stream = refuse_foreign_archive(opened.stream, archive->name, &archive->read_cause);
}

bool archive_is_sequential(FILE* archive) {
    return std::ftell(archive) < 0;
}

void skip_member_data(FILE* archive, const char* archive_name, int64_t count) {
    if (!archive_is_sequential(archive) && std::fseek(archive, (long)count, SEEK_CUR) == 0) return;
    char discard[16384];
    for (int64_t left = count; left > 0;) {
        // Skipping 40000 bytes by reading takes chunks of 16384, 16384 and 7232.
        size_t chunk = left < (int64_t)sizeof discard ? (size_t)left : sizeof discard;
        size_t got = std::fread(discard, 1, chunk, archive);
        if (got < chunk && std::ferror(archive)) archive_read_failure(archive_name, errno);
        // The end of the archive ends the skip without a message; only a read error is reported.
        if (got == 0) return;
        left -= (int64_t)got;
    }
}

FILE* refuse_foreign_archive(FILE* archive, const char* name, int* read_cause) {
    long start = std::ftell(archive);
    uint8_t bytes[FOREIGN_MAGIC_BYTES];
    size_t got = std::fread(bytes, 1, sizeof bytes, archive);
    // A short read alone is no error, as an archive may be smaller than the bytes asked for.
    int cause = got < sizeof bytes && std::ferror(archive) ? errno : 0;
    if (read_cause != nullptr) *read_cause = cause;
    if (const char* format = foreign_format(bytes, got)) {
        std::string reason = std::string("not an LZH archive (looks like a ") + format + " file)";
        fatal_reason(name, reason.c_str());
    }
    // What cannot be read here is reported where the walk reads it again; an archive that
    // cannot seek gets its first bytes back in front of the rest.
    if (start >= 0) {
        // Seeking back does not reset the error indicator, so it is cleared first.
        std::clearerr(archive);
        if (std::fseek(archive, start, SEEK_SET) != 0) read_failure(errno);
        return archive;
    }
    if (std::ferror(archive)) return archive;
    // Only the got bytes really read are put back, which may be fewer than the array holds.
    OpenedStream whole = stream_with_prefix(archive, bytes, got);
    if (whole.stream == nullptr) fatal_error(name, whole.cause);
    return whole.stream;
}

void skip_program_code(FILE* archive, const char* name) {
    if (std::ftell(archive) < 0) {
        std::string text = std::string(name) +
                           " - a self-extracting archive is read from a file that can seek, not a pipe";
        fatal_error(text.c_str(), NO_CAUSE);
    }
    if (!skip_self_extract_prefix(archive, name)) fatal_reason(name, "not an LZH archive");
}
