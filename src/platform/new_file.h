// Files made under their final name where nothing stands: one directory operation makes
// the file (the exclusive creation is also the check that the name is free), and one
// removes it again when it fails. Until it is kept, a file is registered, so that a fatal
// exit or an interruption removes it (remove_new_files); a kill (SIGKILL) can leave a
// partial file. Any thread may make files; the registration is shared.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/outcome.h"

// The most files made and not kept yet at one time: new_file_create fails with EMFILE
// beyond.
constexpr int NEW_FILES_AT_ONCE = 8704;

struct NewFile {
    int directory;  // where it was made (not owned)
    int handle;     // -1 when closed
    FILE* stream;   // writes to handle, buffered; nullptr until new_file_stream
    int slot;       // its registration, -1 once kept (or when none)
};

// Makes name in directory with the permission bits (less the process's mask), never
// following a link. The cause is EEXIST when anything stands at name already, EMFILE when
// too many files are waiting to be kept.
Outcome new_file_create(NewFile* file, int directory, const char* name, unsigned permissions);
// A buffered stream over the open file (file->stream), which asks the system nothing until
// it writes. A failed write of the stream leaves its cause in errno, as the C library's own
// streams do.
Outcome new_file_stream(NewFile* file);
// Writes count bytes, unbuffered.
Outcome new_file_write(NewFile* file, const void* data, size_t count);
// Flushes and closes the stream and handle; the file stays registered.
Outcome new_file_finish(NewFile* file);
// The file is complete: it stays (closed or not) and is no longer registered.
void new_file_keep(NewFile* file);
// Closes what is open; a file that was not kept goes. The outcome of the close.
Outcome new_file_close(NewFile* file);
// Directories made ahead of the step that would have made them (a path from the current
// directory): registered, they go on the fatal paths too, the last made first (when empty).
// ENFILE when too many are registered.
Outcome new_directory_made(const char* path);
void new_directory_keep(const char* path);
// Removes every file made and not kept yet, then the directories. Safe in a signal handler; the fatal paths
// call it (through remove_pending_names).
void remove_new_files();
