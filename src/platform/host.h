// The host system behind the program: every operating-system call is made here.
// Paths handed in use "\\" or "/" as separators; host_path turns them into host paths.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "platform/outcome.h"

// The host refuses a path of PATH_MAX (4096) bytes or more with ENAMETOOLONG. The buffer
// holds one byte more than such a path, so a longer name is never cut to one the host
// would accept: every call on it fails with "File name too long".
constexpr int HOST_PATH_LIMIT = 4096;
constexpr int HOST_PATH_SIZE = HOST_PATH_LIMIT + 1;

// Copies name into buffer (HOST_PATH_SIZE bytes) with every "\\" turned into "/"; returns buffer.
const char* host_path(const char* name, char* buffer);

// A stream that was opened, or nullptr and the system's reason.
struct [[nodiscard]] OpenedStream {
    FILE* stream;
    int cause;
};

// fopen of a translated path (modes "rb", "wb", "r+b", ...). A directory is refused with
// EISDIR.
OpenedStream open_stream(const char* path, const char* mode);

struct FileStatus {
    int exists;
    int is_directory;
    int is_regular;
    int64_t size;
    int64_t mtime;     // seconds since 1970
    int64_t mtime_nanoseconds;  // the part of the modification time below a second
    uint16_t mode;     // Unix-style mode bits, type in the top four bits
    uint16_t uid;
    uint16_t gid;
    uint64_t device;   // with inode: which file it is
    uint64_t inode;
    int cause;         // the error code of a lookup or open that failed, else 0
};

// Fills status; returns 1 when the path exists, 0 otherwise (status->cause says why).
int file_status(const char* path, FileStatus* status);
// The status of the file an open stream reads; 1, or 0 with status->cause.
int stream_status(FILE* stream, FileStatus* status);
// Opens a file to be read whole (a file to archive) without waiting: a name that has become
// a pipe since it was looked at would wait for a writer, a device would never end. The
// stream is given only for a regular file; *opened gets the status of what was opened.
// nullptr with opened->cause when the open fails; nullptr with cause 0 and opened->exists
// set when what the name stands for is no regular file.
FILE* open_regular_file(const char* path, FileStatus* opened);
// The same as a bare handle, for reading with read_handle and closing with close_handle: -1
// with opened->cause when the open fails; -1 with cause 0 and opened->exists set when the
// name stands for no regular file. The handle keeps its O_NONBLOCK (read_handle copes with it).
int open_regular_handle(const char* path, FileStatus* opened);
// The status of the file an open handle reads; 1, or 0 with status->cause.
int handle_status(int handle, FileStatus* status);
Outcome make_directory(const char* path);  // mode 0777
// Makes path the current directory (followed when it is a link).
Outcome change_directory(const char* path);
// The current directory as an absolute path into buffer (ERANGE when it does not fit).
Outcome current_directory(char* buffer, size_t size);
Outcome remove_directory(const char* path);
Outcome delete_file(const char* path);
Outcome set_file_time(const char* path, int64_t time_value);  // access and modification time
Outcome set_stream_length(FILE* stream, int64_t length);


// A file with no name, open for reading and writing, in the "TMP" directory (or the current
// one): it goes when it is closed or the process ends.
OpenedStream open_scratch_file();
// A stream that reads size bytes of data (which must outlive it).
OpenedStream open_bytes_for_reading(const void* data, size_t size);
// A stream that reads the size bytes first and then what rest gives, for an archive that
// cannot seek whose first bytes were read to look at; it cannot seek either. Closing it
// closes rest too, unless rest is standard input. No stream (EINVAL) for more than
// PREFIX_LIMIT bytes.
constexpr size_t PREFIX_LIMIT = 4096;
OpenedStream stream_with_prefix(FILE* rest, const void* bytes, size_t size);
// 1 when the stream reads the file, pipe or device that standard input is (0 when either
// cannot be looked at).
int stream_is_standard_input(FILE* stream);
// Keeps what standard output leads to as a handle of its own and lets standard output write
// to standard error from then on: every message and progress line of a run that writes its
// archive to standard output goes there.
OpenedHandle divert_standard_output();
// Writes all count bytes to the handle.
Outcome write_all(int handle, const void* data, size_t count);
// Reads up to count bytes from the handle's position. An interrupted read is made again.
ReadCount read_handle(int handle, void* data, size_t count);
Outcome close_handle(int handle);

const char* null_device_name();     // "/dev/null"
const char* host_system_name();     // as uname reports it, e.g. "Linux"
const char* environment_value(const char* name);  // getenv

int64_t current_time();
// Local-time breakdown (TZ honoured); returns 1 on success. The zone's rules are read
// once (and again after tzset), not on every call.
int local_breakdown(int64_t time_value, struct tm* fields);

int stdin_is_terminal();
int stdout_is_terminal();
int stderr_is_terminal();
int stdout_is_utf8_terminal();
// 1 when standard output is a pipe or socket whose reader has gone (head, a pager quit).
int stdout_reader_gone();

// Installs handler for SIGINT, SIGTERM and SIGHUP.
void install_interrupt_handler(void (*handler)(int));
// Async-signal-safe exit: writes message to standard error, ends the process with exit
// code 1.
[[noreturn]] void emergency_exit(const char* message);

// The device and inode of the file a path names (links followed); 1 when it exists, 0 when
// it cannot be told.
int file_identity(const char* path, uint64_t* device, uint64_t* inode);
// 1 when both paths exist and name the same file.
int same_file(const char* a, const char* b);
// With hold set, SIGINT, SIGTERM and SIGHUP wait until the hold is released, so a short
// sequence of steps (creating the temporary archive, putting it in place) is never cut
// in the middle; a signal that arrived meanwhile is delivered on release. Holds nest: the
// signals wait until the outermost hold is released.
void hold_interrupts(int hold);
// A short step on any thread (a file made and registered for its removal) that an
// interruption waits for, without a system call: the handler runs when the last step in
// progress ends, and a step begun after the interruption came never returns. False (no
// step) once close_uncut_steps has been called.
bool begin_uncut_step();
void end_uncut_step();
// The run is ending: waits for the steps in progress; no other step begins. Safe in a
// signal handler.
void close_uncut_steps();
// For a worker thread: the interrupting signals never run the handler on it.
void block_interrupts_in_thread();
// A thread that runs job(argument) with the interrupting signals blocked from its start;
// null when none could be started. join_thread waits for it to end and releases it.
void* start_thread_without_interrupts(void (*job)(void* argument), void* argument);
void join_thread(void* thread);
// The processors the process may run on: those of its affinity mask, or the processors
// online when the mask cannot be read (at least 1).
int usable_processors();
// The process's file-creation mask; the permission bits of a new file as that mask leaves
// them (0666 less the mask); setting an open stream's permission bits.
unsigned creation_mask();
unsigned default_permissions();
Outcome set_stream_permissions(FILE* stream, unsigned permission_bits);
// Gives the open file the owner and group of the file at path, where the process may (as
// root, or to its own group).
Outcome copy_stream_owner(FILE* stream, const char* path);
