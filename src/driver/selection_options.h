// The long options that choose files and members and where they go: their handlers for the
// table of long options, the check that they fit the command, and the names of
// --files-from.
#pragma once
#include <string>
#include <vector>

// What the options and --files-from gave that the settings point into: the run's parse
// (run_program) owns it for as long as the command runs.
struct CommandWords {
    std::vector<const char*> exclude_list;
    std::vector<std::string> listed_names;
    std::vector<char*> all_arguments;  // the file arguments, then the listed names
};

bool take_exclude(const char* value, CommandWords* words, const char** problem);
bool take_files_from(const char* value, CommandWords* words, const char** problem);
bool take_null_names(const char* value, CommandWords* words, const char** problem);
bool take_directory(const char* value, CommandWords* words, const char** problem);
bool take_skip_existing(const char* value, CommandWords* words, const char** problem);

// Ends the run with a usage message (exit 1) when one of these options was given to a
// command it does nothing for, or with another that contradicts it. After the letters word
// and the archive name are taken.
void check_selection_options();
// Appends the names of --files-from to the file arguments (settings.file_args, then in
// words), before they are sorted. A list that cannot be read ends the run naming it.
void add_names_from_file(CommandWords* words);
