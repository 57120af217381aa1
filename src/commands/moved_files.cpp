/*
 * Keeps a growing table of paths, each with a size and time, for binary search by exact path
 * bytes. Recording appends and marks the table unsorted; the next lookup sorts it, so recording
 * everything first costs a single sort. The table is shared without a lock.
 */
#include "commands/moved_files.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "platform/host.h"

struct MovedFile {
    char* path;
    int64_t size;
    int64_t mtime;
};

static MovedFile* moved = nullptr;
static int moved_count = 0;
static int moved_room = 0;
static bool moved_sorted = true;

static int compare_moved(const void* a, const void* b) {
    return std::strcmp(static_cast<const MovedFile*>(a)->path, static_cast<const MovedFile*>(b)->path);
}

void record_moved(const char* path, const FileStatus* status) {
    if (moved_count == moved_room) {
        moved_room += 256;
        moved = static_cast<MovedFile*>(std::realloc(moved, sizeof(MovedFile) * (size_t)moved_room));
        if (moved == nullptr) fatal_error("not enough memory");
    }
    // The table keeps its own copy, so the caller's string need not outlive the call.
    char* copy = strdup(path);
    if (copy == nullptr) fatal_error("not enough memory");
    moved[moved_count++] = MovedFile{copy, status->size, status->mtime};
    moved_sorted = false;
}

MovedState moved_state(const char* path, const FileStatus* now) {
    // Answered before qsort and bsearch could be handed the null table.
    if (moved_count == 0) return NOT_MOVED;
    if (!moved_sorted) {
        std::qsort(moved, (size_t)moved_count, sizeof(MovedFile), compare_moved);
        moved_sorted = true;
    }
    // Only the path is compared, so the zeros don't matter.
    MovedFile key{const_cast<char*>(path), 0, 0};
    const MovedFile* found =
        static_cast<const MovedFile*>(std::bsearch(&key, moved, (size_t)moved_count, sizeof(MovedFile), compare_moved));
    if (found == nullptr) return NOT_MOVED;
    return found->size == now->size && found->mtime == now->mtime ? MOVED_UNCHANGED : MOVED_CHANGED;
}
