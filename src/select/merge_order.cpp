/*
 * Builds a sort key for each path, sorts the pairs of path and key, and writes the paths back in
 * that order. Asking for each path's status once, before the sort, keeps file system calls out of
 * the comparisons.
 */
#include "select/merge_order.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/names.h"
#include "platform/host.h"

struct MergeKey {
    char* path;
    char* key;  // the path, with "\\" added for a directory
};

static int compare_keys(const void* a, const void* b) {
    return compare_names(static_cast<const MergeKey*>(a)->key, static_cast<const MergeKey*>(b)->key);
}

void sort_for_merge(int32_t count, char** paths) {
    if (count < 2) return;
    MergeKey* keys = static_cast<MergeKey*>(std::malloc(sizeof(MergeKey) * (size_t)count));
    if (keys == nullptr) fatal_error("not enough memory");
    int saved_error = errno;
    for (int32_t i = 0; i < count; ++i) {
        size_t length = std::strlen(paths[i]);
        FileStatus status;
        // A path without a status sorts as a plain name, and one that already ends in a separator
        // gets no second one. The length test keeps length - 1 from wrapping on an empty path.
        bool directory = file_status(paths[i], &status) && status.is_directory && length > 0 &&
                         paths[i][length - 1] != '/' && paths[i][length - 1] != '\\';
        char* key = static_cast<char*>(std::malloc(length + 2));
        if (key == nullptr) fatal_error("not enough memory");
        std::memcpy(key, paths[i], length);
        std::strcpy(key + length, directory ? "\\" : "");
        keys[i] = MergeKey{paths[i], key};
    }
    errno = saved_error;
    std::qsort(keys, (size_t)count, sizeof(MergeKey), compare_keys);
    for (int32_t i = 0; i < count; ++i) {
        // Only the pointers change places; the strings remain the caller's.
        paths[i] = keys[i].path;
        std::free(keys[i].key);
    }
    std::free(keys);
}
