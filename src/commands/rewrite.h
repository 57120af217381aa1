// Commands a, u, f, m, d and c: a new archive through a temporary file, with backup. The
// archive's name holds the previous archive or the complete new one at every moment.
#pragma once
#include <cstdio>

#include "base/settings.h"

void rewrite_archive();
void write_end_marker(FILE* new_archive);

// The names of one rewrite, settled by rewrite_archive before it writes anything and passed
// to what gathers, writes and erases (by reference: archive_name may point into it).
struct RewriteNames {
    // The archive as the command line names it, or its ".lzh" completion when only that
    // opens (held in completed_archive_name).
    const char* archive_name;
    char completed_archive_name[PATH_BUFFER_SIZE];
    char target_name[PATH_BUFFER_SIZE];       // the file the archive's name stands for (links followed)
    char new_archive_name[PATH_BUFFER_SIZE];  // the target's name, or its ".lzh" form
    char backup_name[PATH_BUFFER_SIZE];
    int backup_made;                          // the previous archive is under backup_name
    int temp_named;  // the temporary archive has a name of its own, temp_archive_path
    // The temporary archive as the messages name it: its own name, else the directory in
    // TMP or the archive it becomes ("" until it is made).
    char temp_archive_path[PATH_BUFFER_SIZE];
};

struct MovedFiles;
// Erases the file arguments of command m: each file, or directory with its contents. A
// file is erased only when this run archived it (it is among moved) and it has not changed
// since. The new archive and the backup of names are never erased.
void erase_sources(const RewriteNames& names, MovedFiles* moved);
