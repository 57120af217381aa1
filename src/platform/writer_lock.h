// The exclusive lock a rewrite holds on its archive, so that two runs never change one
// archive at the same time, and the file a name finally stands for.
#pragma once
#include <cstddef>
#include <cstdio>

#include "platform/outcome.h"

enum LockResult { LOCK_TAKEN = 0, LOCK_TIMED_OUT = 1, LOCK_FAILED = 2 };
struct [[nodiscard]] Locking {
    LockResult result;
    int cause;  // the error code of LOCK_FAILED, else 0
};

// Takes an exclusive advisory lock (flock) on the open file of stream, or on the directory
// (a handle from directory_open), through a handle of its own that is kept until the
// process ends or release_writer_lock: the stream may be closed meanwhile. When another
// process holds it, waiting(context) is called once and the lock is tried again until
// timeout_seconds have passed. A file system without such locks counts as taken.
Locking lock_stream(FILE* stream, int timeout_seconds, void (*waiting)(const void* context), const void* context);
Locking lock_directory(int directory, int timeout_seconds, void (*waiting)(const void* context), const void* context);
void release_writer_lock();
// 1 when path names the file that stream has open, 0 when the name was given to another
// file meanwhile, -1 when that cannot be told (a pipe, a name that is gone).
int stream_is_at(FILE* stream, const char* path);
// Follows the symbolic links that path's last component names (a link's relative target
// counts from the link's directory) and writes the name of the file at the end of the
// chain to target, which may not exist yet (ELOOP, ENAMETOOLONG when it cannot be told).
Outcome final_target(const char* path, char* target, size_t size);
