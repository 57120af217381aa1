// Files written under no name (or a temporary one) and given their real name in one step
// once they are complete, so that a name always holds either the old file or the whole
// new one. Directories are passed as handles (directory_open), names relative to them.
#pragma once
#include <cstdio>

#include "platform/outcome.h"

// The name a pending file has while it is written, where the file system cannot create
// one without a name: "lh" and six letters or digits, in the directory it goes into.
constexpr int PENDING_NAME_SIZE = 16;

struct PendingFile {
    int directory;                      // where the file was made (not owned)
    FILE* stream;                       // open for reading and writing; nullptr when none
    char name[PENDING_NAME_SIZE];       // its temporary name there, "" while it has none
};

// A handle of the directory at path (followed when it is a link), or -1 and the cause when
// it cannot be opened. DIRECTORY_HERE stands for the current directory without a handle.
constexpr int DIRECTORY_HERE = -100;
OpenedHandle directory_open(const char* path);
void directory_close(int directory);
// Makes the names in the directory (new, replaced, removed) survive a power loss.
Outcome directory_sync(int directory);
// 1 when both directories lie on the same file system.
int same_file_system(int directory_a, int directory_b);

// Creates the file in directory with the permission bits (less the process's mask):
// without a name where the file system allows it, so that a run killed before the
// commit leaves nothing; else under a temporary name, which the fatal paths remove
// (remove_pending_names).
Outcome pending_create(PendingFile* file, int directory, unsigned permissions);
// Flushes the stream and forces the data to the disk.
Outcome pending_sync(PendingFile* file);
// Gives the complete file its name in target_directory (same file system as the one it
// was made in): with replace an existing file of that name is replaced in one step
// (never written through: a link or another name of the old file is left alone); without,
// an existing name fails with EEXIST. The stream stays open. EXDEV across file systems; a
// failed commit leaves the name as it was.
Outcome pending_commit(PendingFile* file, int target_directory, const char* name, int replace);
// Closes the stream; a file that was not committed goes with its temporary name.
// The outcome is the close's.
Outcome pending_close(PendingFile* file);
// Removes the temporary names of every pending file that was not committed, and the new
// files not kept (new_file.h). Safe in a signal handler; the fatal paths call it.
void remove_pending_names();

// Copies the whole of source (from its start) onto destination's stream; *failed_source is
// set when the failure was the source's.
Outcome pending_copy(PendingFile* source, PendingFile* destination, int* failed_source);
// Whether the file holds exactly the bytes of the regular file name in directory: 1 the
// same, 0 they differ, -1 when that cannot be told.
int pending_same_as(PendingFile* file, int directory, const char* name);
// A second name for an existing file in the same directory, made as a hard link.
Outcome link_name(int directory, const char* existing, const char* name, int replace);
Outcome unlink_name(int directory, const char* name);
// The same as a copy, for a file system without hard links: a new file of the same
// permission bits that replaces name in one step when complete.
Outcome copy_to_name(int directory, const char* existing, const char* name);
