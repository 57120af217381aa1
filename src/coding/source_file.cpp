#include "coding/source_file.h"

#include <cerrno>

#include "base/messages.h"
#include "platform/host.h"

static bool same_size_and_time(const FileStatus& a, const FileStatus& b) {
    return a.size == b.size && a.mtime == b.mtime && a.mtime_nanoseconds == b.mtime_nanoseconds;
}

SourceOpen open_source(const char* path, const FileStatus& seen, FILE** stream) {
    FileStatus opened;
    errno = 0;
    *stream = open_regular_file(path, &opened);
    if (*stream == nullptr) return opened.exists ? SOURCE_NOT_REGULAR : SOURCE_FAILED;
    if (same_size_and_time(opened, seen)) return SOURCE_OPENED;
    std::fclose(*stream);
    *stream = nullptr;
    return SOURCE_CHANGED;
}

SourceOpen open_source_handle(const char* path, const FileStatus& seen, int* handle, FileStatus* opened) {
    errno = 0;
    *handle = open_regular_handle(path, opened);
    if (*handle < 0) return opened->exists ? SOURCE_NOT_REGULAR : SOURCE_FAILED;
    if (same_size_and_time(*opened, seen)) return SOURCE_OPENED;
    close_handle(*handle);
    *handle = -1;
    return SOURCE_CHANGED;
}

bool source_still_named(const char* path, const FileStatus& opened, const FileStatus& seen) {
    FileStatus now;
    int saved_error = errno;
    bool same = file_status(path, &now) && now.is_regular && now.device == opened.device &&
                now.inode == opened.inode && same_size_and_time(now, seen);
    errno = saved_error;
    return same;
}

bool source_handle_unchanged(int handle, const FileStatus& seen, int64_t bytes_read) {
    FileStatus now;
    int saved_error = errno;
    bool unchanged = bytes_read == seen.size && handle_status(handle, &now) && same_size_and_time(now, seen);
    errno = saved_error;
    return unchanged;
}

bool source_unchanged(FILE* stream, const FileStatus& seen, int64_t bytes_read) {
    FileStatus now;
    int saved_error = errno;
    bool unchanged = bytes_read == seen.size && stream_status(stream, &now) && same_size_and_time(now, seen);
    errno = saved_error;
    return unchanged;
}

void report_unopened(const char* path, SourceOpen result) {
    if (result == SOURCE_NOT_REGULAR) report_refused(path, NOT_REGULAR_TEXT);
    else if (result == SOURCE_CHANGED) report_refused(path, CHANGED_TEXT);
    else show_message("Error:", path);
}
