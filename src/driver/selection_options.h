// The long options that choose files and members and where they go: their handlers for the
// table of long options, the check that they fit the command, and the names of
// --files-from.
#pragma once

bool take_exclude(const char* value, const char** problem);
bool take_files_from(const char* value, const char** problem);
bool take_null_names(const char* value, const char** problem);
bool take_directory(const char* value, const char** problem);
bool take_skip_existing(const char* value, const char** problem);

// Ends the run with a usage message (exit 1) when one of these options was given to a
// command it does nothing for, or with another that contradicts it. After the letters word
// and the archive name are taken.
void check_selection_options();
// Appends the names of --files-from to the file arguments (settings.file_args), before
// they are sorted. A list that cannot be read ends the run naming it.
void add_names_from_file();
