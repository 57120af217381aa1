// Output files and directories of extraction, with the overwrite question.
#pragma once
#include <cstdio>

// Text of the message that refuses a member which would be written outside the current
// directory (a ".." component, or a symbolic link standing at its name).
constexpr char UNSAFE_PATH_TEXT[] = " - Unsafe path, skipped";

// Creates every missing directory up to the path's last separator ("Making Directory" for
// each, deepest first, unless quiet); 1 when they all exist afterwards.
int make_parent_dirs(const char* path);
// The output file of a member, asking before an existing file is overwritten (unless
// force); nullptr when the member is to be skipped.
FILE* open_output_file(const char* name);
// Reports name as refused for its path ("Error:" and UNSAFE_PATH_TEXT).
void report_unsafe_path(const char* name);
