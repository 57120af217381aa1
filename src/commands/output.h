// Output files and directories of extraction, with the overwrite question.
#pragma once
#include <cstdio>

int make_parent_dirs(const char* path);
FILE* open_output_file(const char* name);
