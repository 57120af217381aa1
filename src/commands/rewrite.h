// Commands a, u, f, m, d and c: a new archive through a temporary file, with backup.
#pragma once
#include <cstdio>

void rewrite_archive();
void write_end_marker(FILE* new_archive);
void copy_temp_to_archive(const char* source, const char* destination);
void erase_source(const char* path);
