// The order in which paths meet an archive's members.
#pragma once
#include <cstdint>

// Sorts paths as their members stand in an archive: by compare_names, with a directory
// taken as its name followed by "\\", the place where its entries' members stand. (Sorted
// by the bare name, the directory dir would come before dir2 and before dir.txt, while
// the members dir2\x and dir.txt come before dir\x.)
void sort_for_merge(int32_t count, char** paths);
