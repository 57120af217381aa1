#include "commands/rewrite_merge.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "commands/archive_open.h"
#include "commands/member_coding.h"
#include "commands/moved_files.h"
#include "format/header.h"
#include "format/naming.h"
#include "platform/host.h"
#include "select/gather.h"
#include "select/merge_order.h"
#include "select/tree_guard.h"

// A file that cannot become a member is refused by name, and the run goes on: sizes are
// signed 32-bit numbers (text mode may double a file by its added CRs), and a header holds
// a stored name of at most MAX_STORED_NAME bytes. Anything but a regular file (a pipe, a
// socket, a device) could block the run or never end, so it is refused too.
static bool refuse_file(const char* path, const FileStatus* status) {
    int64_t limit = settings.text_mode ? INT32_MAX / 2 : INT32_MAX;
    if (!status->is_regular) {
        report_refused(path, " - not a regular file");
    } else if (status->size > limit) {
        report_refused(path, " - too large");
    } else if (std::strlen(stored_name_of(path)) > (size_t)MAX_STORED_NAME) {
        report_refused(path, " - name too long");
    } else {
        return false;
    }
    return true;
}

// The archive is never added to itself, also when an argument names it (or the temporary
// archive) by another path.
static bool is_archive_itself(const char* path) {
    if (std::strcmp(path, settings.archive_name) == 0) return true;
    if (settings.delete_members) return false;
    if (same_file(path, settings.archive_name)) return true;
    return settings.temp_archive_active && same_file(path, settings.temp_archive_path);
}

static void seek_or_fail(FILE* stream, long offset, int whence, const char* name) {
    if (std::fseek(stream, offset, whence) != 0) fatal_error(name);
}

static long tell_or_fail(FILE* stream, const char* name) {
    long position = std::ftell(stream);
    if (position < 0) fatal_error(name);
    return position;
}

void copy_member(FILE* old_archive, FILE* new_archive, const EntryHeader* header) {
    long header_bytes = (long)header->header_length;
    if (settings.noexec) {
        seek_or_fail(old_archive, header_bytes + header->packed_size, SEEK_CUR, settings.archive_name);
        return;
    }
    settings.reading_name = settings.archive_name;
    settings.writing_name = settings.temp_archive_path;
    // Header and data are copied apart, and data of 2 GiB and more in steps that each fit
    // the copy's count.
    copy_raw(old_archive, new_archive, (int32_t)header_bytes);
    for (int64_t left = header->packed_size; left > 0;) {
        int32_t step = left > (1 << 30) ? (1 << 30) : (int32_t)left;
        copy_raw(old_archive, new_archive, step);
        left -= step;
    }
}

// A source that failed while it was read (or ended before the size it had in the first
// pass) is not archived at all: what was written of it goes, and the caller keeps the old
// member. The message gives the system's reason when there is one.
static bool refuse_unread(FILE* new_archive, long header_start, const char* name, int error_code) {
    seek_or_fail(new_archive, header_start, SEEK_SET, settings.temp_archive_path);
    if (std::fflush(new_archive) != 0 || set_stream_length(new_archive, header_start) != 0) write_failure();
    std::string text = std::string(name) + (error_code != 0 ? " - not archived, read failed"
                                                            : " - not archived, it changed while it was read");
    errno = error_code;
    show_message("Error:", text.c_str());
    errno = 0;
    return false;
}

// The error of a source whose read failed; 0 when it only ended.
static int read_error_of(FILE* file) {
    if (!std::ferror(file)) return 0;
    return errno != 0 ? errno : EIO;
}

bool add_file(FILE* file, FILE* new_archive, EntryHeader* header) {
    settings.reading_name = header->name;
    settings.writing_name = settings.temp_archive_path;
    long file_start = tell_or_fail(file, header->name);
    long header_start = tell_or_fail(new_archive, settings.temp_archive_path);
    write_header(new_archive, header);
    if (header->original_size == 0) {
        std::printf("%s - not frozen\n", header->name);
        return true;
    }
    long data_start = tell_or_fail(new_archive, settings.temp_archive_path);
    int32_t original = 0;
    int32_t packed = 0;
    errno = 0;
    uint16_t crc = freeze_member(file, new_archive, header->original_size, &original, &packed, header->name);
    // The encoder takes a failed read for the end of its source.
    int error_code = read_error_of(file);
    if (error_code != 0) return refuse_unread(new_archive, header_start, header->name, error_code);
    long data_end;
    if (packed >= original) {
        // Compression did not pay: store the bytes the encoder read instead. That count,
        // not the size the file had when it was looked up, keeps the member consistent when
        // the file grew or shrank meanwhile. In text mode the encoder counted the added
        // CRs, so the bytes read are taken from the file's position (it read to the end).
        int32_t raw = original;
        if (settings.text_mode) raw = (int32_t)(tell_or_fail(file, header->name) - file_start);
        seek_or_fail(file, file_start, SEEK_SET, header->name);
        seek_or_fail(new_archive, data_start, SEEK_SET, settings.temp_archive_path);
        bool source_short = false;
        errno = 0;
        crc = store_member(file, new_archive, raw, &original, &packed, &source_short);
        if (source_short) return refuse_unread(new_archive, header_start, header->name, read_error_of(file));
        if (std::fflush(new_archive) != 0) write_failure();
        data_end = tell_or_fail(new_archive, settings.temp_archive_path);
        // The longer compressed bytes still follow the stored ones: cut them off.
        if (set_stream_length(new_archive, data_end) != 0) write_failure();
        std::memcpy(header->method_id, "-lh0-", 5);
    } else {
        data_end = tell_or_fail(new_archive, settings.temp_archive_path);
    }
    header->crc = crc;
    header->original_size = original;
    header->packed_size = packed;
    seek_or_fail(new_archive, header_start, SEEK_SET, settings.temp_archive_path);
    write_header(new_archive, header);
    seek_or_fail(new_archive, data_end, SEEK_SET, settings.temp_archive_path);
    return true;
}

// Carries over the old members that sort before name; stops at the member of that name
// (found: its data skipped, found_header and found_position set) or before the first
// member after it. The old stream becomes nullptr when its members run out.
static FILE* advance_old_archive(FILE* old_archive, FILE* new_archive, const char* name, bool* found,
                                 EntryHeader* found_header, long* found_position) {
    *found = false;
    while (old_archive != nullptr) {
        long position = tell_or_fail(old_archive, settings.archive_name);
        if (!read_header(old_archive, found_header)) {
            std::fclose(old_archive);
            return nullptr;
        }
        int16_t order = compare_names(found_header->name, name);
        if (order < 0) {
            seek_or_fail(old_archive, position, SEEK_SET, settings.archive_name);
            copy_member(old_archive, new_archive, found_header);
            continue;
        }
        if (order == 0) {
            *found = true;
            *found_position = position;
            seek_or_fail(old_archive, found_header->packed_size, SEEK_CUR, settings.archive_name);
        } else {
            seek_or_fail(old_archive, position, SEEK_SET, settings.archive_name);
        }
        break;
    }
    return old_archive;
}

void copy_remaining_members(FILE* old_archive, FILE* new_archive) {
    EntryHeader member;
    for (;;) {
        long position = tell_or_fail(old_archive, settings.archive_name);
        if (!read_header(old_archive, &member)) break;
        seek_or_fail(old_archive, position, SEEK_SET, settings.archive_name);
        copy_member(old_archive, new_archive, &member);
    }
    std::fclose(old_archive);
}

// Said for an argument of d that named a member; "%s - Deleted" is a confirmation, which
// quiet suppresses. One that named none is reported as a problem.
static void report_deleted(const char* argument, bool found) {
    if (!found) report_reason(argument, NOT_IN_ARCHIVE_TEXT);
    else if (settings.noexec) std::fprintf(stderr, "DELETE %s\n", argument);
    else if (!settings.quiet) std::printf("%s - Deleted\n", argument);
}

static FILE* merge_path(const char* argument, FILE* old_archive, FILE* new_archive, bool named);

static FILE* merge_directory(const char* directory, FILE* old_archive, FILE* new_archive) {
    if (!enter_directory(directory)) {
        report_refused(directory, " - directory loop");
        return old_archive;
    }
    int32_t count = 0;
    char** paths = nullptr;
    if (gather_directory(directory, &count, &paths)) {
        sort_for_merge(count, paths);
        for (int32_t i = 0; i < count; ++i) old_archive = merge_path(paths[i], old_archive, new_archive, false);
        free_name_list(count, paths);
    }
    leave_directory();
    return old_archive;
}

FILE* merge_argument(const char* argument, FILE* old_archive, FILE* new_archive) {
    return merge_path(argument, old_archive, new_archive, true);
}

// named: the path is a file argument itself, not an entry of a directory argument.
static FILE* merge_path(const char* argument, FILE* old_archive, FILE* new_archive, bool named) {
    if (is_archive_itself(argument)) return old_archive;
    FileStatus status{};
    bool directory = false;
    EntryHeader header{};
    if (!settings.delete_members) {
        if (!file_status(argument, &status)) {
            show_message("Error:", argument);
            return old_archive;
        }
        directory = status.is_directory != 0;
        if (!directory && refuse_file(argument, &status)) return old_archive;
        // A directory whose name with its "/" does not fit a header has no member to meet.
        if (directory && std::strlen(argument) + 1 >= sizeof header.name) {
            return merge_directory(argument, old_archive, new_archive);
        }
        build_header(argument, &status, &header);
    } else {
        // A name longer than any member name can match no member.
        if (std::strlen(argument) >= sizeof header.name) {
            report_deleted(argument, false);
            return old_archive;
        }
        std::strcpy(header.name, argument);
    }
    // A file that cannot be opened is refused like one that fails while it is read: the
    // run goes on and its old member stays.
    FILE* file = nullptr;
    bool refused = false;
    if (!settings.delete_members && !directory && !settings.noexec) {
        file = open_stream(argument, "rb");
        if (file == nullptr) {
            show_message("Error:", argument);
            refused = true;
        }
    }

    bool found = false;
    EntryHeader member{};
    long member_position = 0;
    old_archive = advance_old_archive(old_archive, new_archive, header.name, &found, &member, &member_position);

    if (settings.delete_members) {
        // A found member was skipped above, and is thereby deleted.
        report_deleted(argument, found);
        return old_archive;
    }
    // The file's time is compared at the member's resolution, so that a file which did not
    // change since it was archived is never taken as newer.
    bool kept = found && settings.update_if_newer && time_as_member(header.mtime, &member) <= member.mtime;
    // f adds no file of its own; one named on the command line is reported.
    bool freshens_nothing = settings.freshen_only && !found && !directory;
    if (named && !refused && freshens_nothing) report_reason(argument, NOT_IN_ARCHIVE_TEXT);
    if (!kept && !refused && settings.noexec && !freshens_nothing) {
        std::fprintf(stderr, "APPEND %s\n", argument);
    } else if (!kept && !refused && !directory && !freshens_nothing && !settings.noexec) {
        refused = !add_file(file, new_archive, &header);
    }
    if (found && (kept || refused)) {
        seek_or_fail(old_archive, member_position, SEEK_SET, settings.archive_name);
        copy_member(old_archive, new_archive, &member);
    }
    if (!directory) {
        if (file != nullptr) std::fclose(file);
        // Under m, only a file that went into the archive by this run may be erased.
        bool archived = !kept && !refused && !freshens_nothing;
        if (settings.move_sources && archived) record_moved(argument, &status);
        return old_archive;
    }
    return merge_directory(argument, old_archive, new_archive);
}
