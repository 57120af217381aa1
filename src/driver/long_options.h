// The long options that may stand before the command word (`pemrix --name=value a x.lzh`):
// one table row each, with its help line. A word that starts with "--" but names no row is
// left to the letters word, as before long options existed (so "--x" still gives the usage).
#pragma once

struct CommandWords;

struct LongOption {
    const char* name;       // "--name"
    const char* short_name; // "-C" style spelling that takes the next word as its value, or null
    bool takes_value;       // "--name=value" (or "--name value" is not taken: the value is needed)
    const char* value_name; // shown in the help: "--name=VALUE"
    const char* help;       // one line for --help
    // Takes the value (null for an option without one) into the settings, keeping what
    // they point to in words; false for a value that is not valid, with a message in *problem.
    bool (*take)(const char* value, CommandWords* words, const char** problem);
};

// Consumes the long options at the front of argv[first..argc), returning the index of the
// first word that is not one. A bad value or a missing one ends the run with a message and
// exit 1, before anything is done.
int take_long_options(int argc, char** argv, int first, CommandWords* words);
// The help lines of every long option, for --help.
void print_long_options_help();
