// The merge of file arguments with the old archive's members, and the two ways a member
// is written into the new archive.
#pragma once
#include <cstdio>

struct EntryHeader;

FILE* merge_argument(const char* argument, FILE* old_archive, FILE* new_archive);
// Writes file as a new member; false (nothing written, the reason reported) when the file
// could not be read whole.
bool add_file(FILE* file, FILE* new_archive, EntryHeader* header);
void copy_member(FILE* old_archive, FILE* new_archive, const EntryHeader* header);
// Carries the members left in the old archive over to the new one, then closes the old one.
void copy_remaining_members(FILE* old_archive, FILE* new_archive);
