// The entries of a directory argument as sorted paths.
#pragma once
#include <cstdint>

// Lists directory as paths joined with "\\" (bare names for "."), sorted by compare_names,
// without "." and "..", the archive and the temporary archive. Returns 1 with the list set
// (free it with free_name_list), 0 with count 0 and no list when the path is not a directory
// that can be opened and read whole (errno tells why). The count is 32-bit, so no
// directory is too large to list whole. An entry whose name holds a backslash is left out
// too, reported (BACKSLASH_TEXT after its path) unless report_refused_names is false.
int gather_directory(const char* directory, int32_t* count, char*** names, bool report_refused_names = true);
constexpr char BACKSLASH_TEXT[] = " - the name holds a backslash, which archives take for a separator; not archived";
void free_name_list(int32_t count, char** names);
