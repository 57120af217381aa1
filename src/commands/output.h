// Output files and directories of extraction, with the overwrite question.
#pragma once
#include <cstdio>

// Texts after the name of a member that report_refused reports: it would be written
// outside the current directory (a ".." component, or a symbolic link standing at its
// name), or over the archive that is being read.
constexpr char UNSAFE_PATH_TEXT[] = " - Unsafe path, skipped";
constexpr char ARCHIVE_ITSELF_TEXT[] = " - Is the archive itself, skipped";
// After the name of a member whose name is taken by a directory (or another non-file).
constexpr char NOT_A_FILE_TEXT[] = " - not a regular file stands there, skipped";

// Creates every missing directory up to the path's last separator ("Making Directory" for
// each, deepest first, unless quiet); 1 when they all exist afterwards.
int make_parent_dirs(const char* path);
// The output file of a member, asking before an existing file is overwritten (unless
// force); nullptr when the member is to be skipped.
FILE* open_output_file(const char* name);
