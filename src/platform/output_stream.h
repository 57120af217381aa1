// Output files of extraction that never go through a symbolic link at their last component.
#pragma once
#include <cstdio>

// Opens path for binary writing, creating or truncating it (permissions 0666 less the
// umask); fails with ELOOP instead of following a symbolic link that stands at the name.
FILE* create_output_stream(const char* path);
// 1 when the last component of path (trailing separators ignored) is a symbolic link.
int is_symbolic_link(const char* path);
