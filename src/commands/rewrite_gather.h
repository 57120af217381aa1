// The file arguments of a rewrite gathered into the files to store, one per stored name.
#pragma once
#include <string>
#include <vector>

#include "platform/host.h"

// A file (or, for the reports of n, a directory) found among the file arguments.
struct NewEntry {
    std::string path;  // as the file system is asked
    std::string key;   // the stored name; a directory's ends in "\\"
    FileStatus status;
    bool directory;
    bool named;        // a file argument itself, not an entry of a directory argument
};

// Looks up every file argument (settings.file_args) and the files below directory
// arguments, refusing with a message what cannot be stored; the result is sorted by
// stored name (member_name_order) and holds each name once. The archive and the rewrite's
// temporary archive (names) are left out.
struct RewriteNames;
std::vector<NewEntry> gather_arguments(const RewriteNames& names);
// --exclude: true when a pattern matches the path as gathered, its stored name or its last
// component; such a path (a directory with everything below it) is neither archived nor,
// under m, erased.
bool is_excluded(const char* path);
