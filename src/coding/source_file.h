// The files that become members, opened and checked against the status they had when they
// were gathered: a name that meanwhile stands for a pipe or a device is refused instead of
// blocking or being read without end, and a file that changes while it is read is not
// stored torn.
#pragma once
#include <cstdint>
#include <cstdio>

struct FileStatus;

enum SourceOpen {
    SOURCE_OPENED,       // *stream is set
    SOURCE_FAILED,       // the cause tells why
    SOURCE_NOT_REGULAR,  // no longer a regular file
    SOURCE_CHANGED,      // no longer of the size or time it was seen with
};
struct SourceOpened {
    SourceOpen state;
    int cause;  // the error code of SOURCE_FAILED, else 0
};

// Opens path for reading without waiting for a writer; seen: its status when it was gathered.
SourceOpened open_source(const char* path, const FileStatus& seen, FILE** stream);
// The same as a bare handle (platform's read_handle, close_handle): *handle and *opened (the
// status of what was opened) are set when SOURCE_OPENED.
SourceOpened open_source_handle(const char* path, const FileStatus& seen, int* handle, FileStatus* opened);
// Whether path still names the file opened (its status *opened when it was opened) and
// that file still has the size and time it was seen with.
bool source_still_named(const char* path, const FileStatus& opened, const FileStatus& seen);
// After bytes_read bytes of it (at most the size seen) were read: whether the file still has
// the size and the time it was seen with, and all of it was read.
bool source_unchanged(FILE* stream, const FileStatus& seen, int64_t bytes_read);
bool source_handle_unchanged(int handle, const FileStatus& seen, int64_t bytes_read);
// What a file that changed, or is not a regular file, is reported as (after its name).
constexpr char CHANGED_TEXT[] = " - changed while being archived";
constexpr char NOT_REGULAR_TEXT[] = " - not a regular file";
// Reports a source that open_source did not open (SOURCE_FAILED with the system's reason).
void report_unopened(const char* path, SourceOpened opened);
