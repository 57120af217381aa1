#include "select/gather.h"

#include <cstdlib>
#include <cstring>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "select/dir_reader.h"

constexpr int LIST_STEP = 64;

static void* allocate_or_die(void* block) {
    if (block == nullptr) fatal_error("not enough memory");
    return block;
}

// Joined paths are made on the heap, so a path longer than a header can hold still reaches
// the caller whole, which refuses it by name instead of working with a cut one.
int gather_directory(const char* directory, int32_t* count, char*** names, bool report_refused_names) {
    const char* prefix = std::strcmp(directory, ".") == 0 ? "" : directory;
    size_t prefix_length = std::strlen(prefix);
    bool add_separator = prefix_length > 0 && prefix[prefix_length - 1] != '/' && prefix[prefix_length - 1] != '\\';
    *count = 0;
    *names = nullptr;
    DirListing* listing = open_dir(directory);
    if (listing == nullptr) return 0;
    int room = LIST_STEP;
    int used = 0;
    char** list = static_cast<char**>(allocate_or_die(std::malloc(sizeof(char*) * room)));
    for (DirEntry* entry = read_dir(listing); entry != nullptr; entry = read_dir(listing)) {
        const char* name = entry->name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        // Archives take a backslash for a separator: such a file would be stored, and
        // read back, as another one.
        size_t length = prefix_length + (add_separator ? 1 : 0) + (size_t)entry->name_length;
        char* path = static_cast<char*>(allocate_or_die(std::malloc(length + 1)));
        std::memcpy(path, prefix, prefix_length);
        if (add_separator) path[prefix_length] = '\\';
        std::memcpy(path + length - entry->name_length, name, (size_t)entry->name_length + 1);
        // The archive and the temporary archive are left out when the joined path is
        // their name as given; a file of the same name in another directory stays in.
        if (std::strcmp(path, settings.temp_archive_path) == 0 ||
            (settings.archive_name != nullptr && std::strcmp(path, settings.archive_name) == 0)) {
            std::free(path);
            continue;
        }
        if (std::strchr(name, '\\') != nullptr) {
            if (report_refused_names) report_refused(path, BACKSLASH_TEXT);
            std::free(path);
            continue;
        }
        list[used++] = path;
        if (used == room) {
            room += LIST_STEP;
            list = static_cast<char**>(allocate_or_die(std::realloc(list, sizeof(char*) * room)));
        }
    }
    close_dir(listing);
    sort_names(used, list);
    *count = used;
    *names = list;
    return 1;
}

void free_name_list(int32_t count, char** names) {
    if (names == nullptr) return;
    for (int i = 0; i < count; ++i) std::free(names[i]);
    std::free(names);
}
