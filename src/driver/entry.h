// The program's entry: parses the command line into the settings and runs one command.
#pragma once

// Runs the whole program for argc/argv and returns the exit code (0) when the command
// ended normally; failures leave the process through fatal_error or print_usage.
int run_program(int argc, char** argv);
enum : int { LETTERS_BAD_OPTION = -1, LETTERS_NO_COMMAND = 0, LETTERS_OK = 1 };
// Parses the letters word into the settings (command and options). LETTERS_NO_COMMAND
// when the command letter is not known (nothing is set then); LETTERS_BAD_OPTION when an
// option letter is not, with that letter as typed in *bad_option.
int parse_letters(const char* letters, char* bad_option = nullptr);
// The usage text on standard output, then the end of the process with exit code 1.
[[noreturn]] void print_usage();
