/*
 * Appends records unsorted and sorts them by path at the first look-up after an addition, so that
 * look-ups are binary searches.
 */
#include "commands/moved_files.h"

#include <algorithm>
#include <cstring>

#include "platform/host.h"

static bool path_before(const MovedFiles::File& a, const MovedFiles::File& b) {
    return std::strcmp(a.path.c_str(), b.path.c_str()) < 0;
}

void record_moved(MovedFiles* moved, const char* path, const FileStatus* status) {
    moved->files.push_back(MovedFiles::File{path, status->size, status->mtime});
    moved->sorted = false;
}

MovedState moved_state(MovedFiles* moved, const char* path, const FileStatus* now) {
    if (!moved->sorted) {
        std::sort(moved->files.begin(), moved->files.end(), path_before);
        moved->sorted = true;
    }
    // The zeros play no part in the search, as path_before compares paths only.
    MovedFiles::File key{path, 0, 0};
    auto found = std::lower_bound(moved->files.begin(), moved->files.end(), key, path_before);
    // The search stops at the first path not before the key: with a and c recorded, b lands on c,
    // hence the comparison.
    if (found == moved->files.end() || found->path != path) return NOT_MOVED;
    return found->size == now->size && found->mtime == now->mtime ? MOVED_UNCHANGED : MOVED_CHANGED;
}
