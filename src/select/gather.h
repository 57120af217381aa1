// The entries of a directory argument as sorted paths.
#pragma once
#include <cstdint>

int gather_directory(const char* directory, int16_t* count, char*** names);
void free_name_list(int16_t count, char** names);
