// Commands a, u, f, m, d and c: a new archive through a temporary file, with backup.
#pragma once
#include <cstdio>

#include "base/settings.h"

void rewrite_archive();
void write_end_marker(FILE* new_archive);
// Copies source onto destination when the temporary archive cannot be renamed into place.
// A failure ends the run naming the file at fault; the partial destination is removed
// and the previous archive is put back from its backup.
void copy_temp_to_archive(const char* source, const char* destination);
// Erases a moved file, or a moved directory with its contents (command m). A file is erased
// only when this run archived it and it has not changed since.
void erase_source(const char* path);

// The names of one rewrite, set by rewrite_archive before it writes anything.
struct RewriteNames {
    char new_archive_name[PATH_BUFFER_SIZE];  // the archive's name, or its ".lzh" form
    char backup_name[PATH_BUFFER_SIZE];
    int backup_made;                          // the previous archive is under backup_name
};
extern RewriteNames rewrite_names;
