// Process-wide settings: the command, its options and the names the commands work on, as
// the command line gave them. Written by the driver's parsing before any command runs and
// read-only after it; what a command works out later lives in a record of its run.
#pragma once
#include <cstdint>

enum : int16_t {
    CLASS_NONE = 0,
    CLASS_EXTRACT = 1,  // x, e, t, p
    CLASS_MODIFY = 2,   // a, u, f, m, d, c
    CLASS_LIST = 3      // l, v
};

constexpr int PATH_BUFFER_SIZE = 256;

// How hard the static-Huffman methods search, from 1 to 9 (--fast, the default, --best, or
// --effort=N), on the scale of the engine's encoder.
enum : int8_t { EFFORT_FAST = 1, EFFORT_DEFAULT = 6, EFFORT_BEST = 9 };

// Exit statuses: every requested member or file handled; usage, unknown option, fatal
// error or interruption; the command ran to its end but reported a problem on the way.
constexpr int EXIT_DONE = 0;
constexpr int EXIT_FATAL = 1;
constexpr int EXIT_PROBLEM = 2;

struct Settings {
    int16_t command_class;
    int16_t quiet;            // option q
    int16_t text_mode;        // option t
    int16_t noexec;           // option n
    int16_t force;            // option f
    int16_t verbose_list;     // command v
    int16_t test_only;        // command t
    int16_t to_stdout;        // command p
    int16_t new_archive;      // command c
    int16_t update_if_newer;  // commands u, f
    int16_t freshen_only;     // command f
    int16_t move_sources;     // command m
    int16_t delete_members;   // command d
    int16_t json_list;        // --json: l and v print one JSON object a member
    char pager_command[PATH_BUFFER_SIZE];
    const char* program_name;
    const char* archive_name;
    char** file_args;
    int32_t file_arg_count;  // a shell may expand a wildcard into more words than 16 bits count
    // Which files and members, and where they go (long options).
    const char* const* exclude_patterns;  // --exclude, in the order given
    int32_t exclude_count;
    const char* files_from;         // --files-from: a file of names, "-" standard input
    int16_t null_names;             // --null: those names end in a NUL byte, not a line end
    const char* extract_directory;  // --directory, -C: x and e extract beneath it
    int16_t skip_existing;          // --skip-existing: x and e never overwrite a file
    uint8_t stdout_terminal;   // standard output is a terminal: names are shown escaped there
    uint8_t stderr_terminal;   // the same for standard error
    // The form of new members: method id ("-lh1-" and a NUL), header level and effort;
    // given: set by an option or its environment variable, not by default.
    char new_method[6];
    int8_t header_level;
    int8_t effort;
    uint8_t method_given;
    uint8_t level_given;
};

// The settings as the program reads them: what the command line set, read-only after parsing.
extern const Settings& settings;
// The same record for writing: the driver's parsing of the command line (and tests).
Settings& settings_for_parsing();

// Puts every setting back to its start value (program start, and between unit tests).
void reset_settings();
