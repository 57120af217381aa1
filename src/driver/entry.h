// The program's entry: parses the command line into the settings and runs one command.
#pragma once

// Runs the whole program for argc/argv and returns the exit code (0) when the command
// ended normally; failures leave the process through fatal_error or print_usage.
int run_program(int argc, char** argv);
// Parses the letters word into the settings (command and options); returns 0 when the
// command letter is not known (the caller prints the usage text).
int parse_letters(const char* letters);
[[noreturn]] void print_usage();
