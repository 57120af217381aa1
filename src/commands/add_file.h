// Writing one file as a new member of the archive being built.
#pragma once
#include <cstdio>

struct EntryHeader;
struct FrozenFile;

struct FileStatus;

// Writes file as a new member; false (nothing written, the reason reported) when the file
// could not be read whole. path: the file's path as the messages name it (else the
// header's name). seen: the file's status when it was gathered; with it no more than its
// size is read, and a file whose size or time changed while it was read is refused. The
// header is written before the data and again after it, with the sizes and the CRC. With
// text_mode a CR goes before every LF. new_archive_name: the archive being written as the
// messages name it (the temporary archive), here and below.
bool add_file(FILE* file, FILE* new_archive, const char* new_archive_name, EntryHeader* header, bool text_mode,
              const char* path = nullptr, const FileStatus* seen = nullptr);
// Writes a file that a worker read and compressed (freeze_ahead) as a new member, its
// header once, with the sizes and the CRC known; false (nothing written, the reason
// reported) when the worker found it changed or could not read it. The messages and the
// member are those add_file gives for the same file.
bool add_frozen_file(const FrozenFile& frozen, FILE* new_archive, const char* new_archive_name, EntryHeader* header,
                     const char* shown_name);
// Writes the "-lhd-" member of a directory (levels 1 and 2).
bool add_directory(FILE* new_archive, const char* new_archive_name, const EntryHeader* header);
// Seeks and tells of the archives being read and written; a failure ends the run naming
// the file.
void seek_or_fail(FILE* stream, long offset, int whence, const char* name);
long tell_or_fail(FILE* stream, const char* name);
