// Writing one file as a new member of the archive being built.
#pragma once
#include <cstdio>

struct EntryHeader;

struct FileStatus;

// Writes file as a new member; false (nothing written, the reason reported) when the file
// could not be read whole. path: the file's path, when the workers of freeze_ahead may have
// compressed it ahead. seen: the file's status when it was gathered; with it no more than
// its size is read, and a file whose size or time changed while it was read is refused.
bool add_file(FILE* file, FILE* new_archive, EntryHeader* header, const char* path = nullptr,
              const FileStatus* seen = nullptr);
// Writes the "-lhd-" member of a directory (levels 1 and 2).
bool add_directory(FILE* new_archive, const EntryHeader* header);
// Seeks and tells of the archives being read and written; a failure ends the run naming
// the file.
void seek_or_fail(FILE* stream, long offset, int whence, const char* name);
long tell_or_fail(FILE* stream, const char* name);
