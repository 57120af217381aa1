/*
 * Opens a source and checks it against an earlier status twice: right after opening, and again
 * once the caller has read it. Both openers compare the status of what was actually opened, so a
 * name that changed hands in between is noticed. On a mismatch they close it again and leave a
 * null stream or -1 behind.
 */
#include "coding/source_file.h"

#include "base/messages.h"
#include "platform/host.h"

static bool same_size_and_time(const FileStatus& a, const FileStatus& b) {
    return a.size == b.size && a.mtime == b.mtime && a.mtime_nanoseconds == b.mtime_nanoseconds;
}

SourceOpened open_source(const char* path, const FileStatus& seen, FILE** stream) {
    FileStatus opened;
    *stream = open_regular_file(path, &opened);
    // Relies on the status being filled in even when opening fails: exists separates something of
    // the wrong kind from a plain failure.
    if (*stream == nullptr) return SourceOpened{opened.exists ? SOURCE_NOT_REGULAR : SOURCE_FAILED, opened.cause};
    if (same_size_and_time(opened, seen)) return SourceOpened{SOURCE_OPENED, 0};
    std::fclose(*stream);
    *stream = nullptr;
    return SourceOpened{SOURCE_CHANGED, 0};
}

SourceOpened open_source_handle(const char* path, const FileStatus& seen, int* handle, FileStatus* opened) {
    *handle = open_regular_handle(path, opened);
    if (*handle < 0) return SourceOpened{opened->exists ? SOURCE_NOT_REGULAR : SOURCE_FAILED, opened->cause};
    if (same_size_and_time(*opened, seen)) return SourceOpened{SOURCE_OPENED, 0};
    // Only read, never written: nothing is lost by a failed close.
    (void)close_handle(*handle);
    *handle = -1;
    return SourceOpened{SOURCE_CHANGED, 0};
}

bool source_still_named(const char* path, const FileStatus& opened, const FileStatus& seen) {
    FileStatus now;
    // Device and inode catch another file put under the same name, even one with equal size and
    // times.
    return file_status(path, &now) && now.is_regular && now.device == opened.device && now.inode == opened.inode &&
           same_size_and_time(now, seen);
}

bool source_handle_unchanged(int handle, const FileStatus& seen, int64_t bytes_read) {
    FileStatus now;
    return bytes_read == seen.size && handle_status(handle, &now) && same_size_and_time(now, seen);
}

bool source_unchanged(FILE* stream, const FileStatus& seen, int64_t bytes_read) {
    FileStatus now;
    // The count is compared first: 90 bytes read of 100 seen fails without asking for the status.
    return bytes_read == seen.size && stream_status(stream, &now) && same_size_and_time(now, seen);
}

void report_unopened(const char* path, SourceOpened opened) {
    if (opened.state == SOURCE_NOT_REGULAR) report_refused(path, NOT_REGULAR_TEXT);
    else if (opened.state == SOURCE_CHANGED) report_refused(path, CHANGED_TEXT);
    else show_message("Error:", path, opened.cause);
}
