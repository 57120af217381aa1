// The merge of the file arguments with the old archive's members into the new archive.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A member of the old archive, as far as the merge needs it.
struct OldMember {
    int64_t position;       // of its header's first byte
    int64_t length;         // header and data
    std::string name;       // as read
    uint8_t name_case;      // NAME_CASE_*: whether name has its letters as stored
    uint8_t level;          // of its header
    int64_t mtime;
    bool mtime_exact;
};

// Reads every header of the old archive (from its current position) without its data. False
// after a report when a header before the end marker is unknown or damaged: the members
// behind it could not be carried over, so the archive must not be rewritten. *exact (when
// given) tells whether the file holds nothing but its members, from its first byte on, and
// one end marker after them. archive_name: the old archive's, for the messages.
bool index_old_archive(FILE* old_archive, const char* archive_name, std::vector<OldMember>* members,
                       bool* exact = nullptr);

struct MovedFiles;
struct RewriteNames;

// Gathers the file arguments (settings.file_args) and writes the new archive: every old
// member is carried over unless a file of its name replaces it or d deletes it, each file at
// its place by name. new_archive is nullptr under n, old_archive nullptr without members;
// names: the rewrite's (the temporary archive is named by them and left out of gathering).
// Under m every file it archives is recorded in moved. old_is_exact: the old archive holds
// nothing but its members and the end marker (see index_old_archive). Then a merge that
// would only carry every member over, as it is, writes nothing and returns true: the new
// archive would be the old one byte for byte.
bool merge_archive(FILE* old_archive, const std::vector<OldMember>& members, FILE* new_archive,
                   const RewriteNames& names, MovedFiles* moved, bool old_is_exact = false);
