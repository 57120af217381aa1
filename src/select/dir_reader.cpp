#include "select/dir_reader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/find.h"
#include "platform/host.h"

// The record handed out by read_dir; each call overwrites it.
static DirEntry current_entry;

static void free_nodes(DirNode* node) {
    while (node != nullptr) {
        DirNode* next = node->next;
        std::free(node->name);
        std::free(node);
        node = next;
    }
}

// The whole directory is read here, so the listing never changes while a caller works
// through it, and the one system search is finished before the caller opens another. A
// directory that cannot be opened or read gives none, with errno telling why.
// The host has no drive letters, so a path ending in ":" is an ordinary name, and a
// trailing separator or a last component ".." needs no rewriting for the host's search.
DirListing* open_dir(const char* path) {
    FileStatus status;
    int saved_error = errno;
    int found = file_status(path, &status);
    int status_error = errno;
    errno = saved_error;
    if (!found || !status.is_directory) {
        errno = found ? ENOTDIR : status_error;
        return nullptr;
    }
    DirListing* listing = static_cast<DirListing*>(std::malloc(sizeof(DirListing)));
    if (listing == nullptr) return nullptr;
    listing->first = nullptr;
    DirNode** tail = &listing->first;
    for (const char* name = find_entry(path); name != nullptr; name = find_entry(nullptr)) {
        DirNode* node = static_cast<DirNode*>(std::malloc(sizeof(DirNode)));
        char* copy = node != nullptr ? strdup(name) : nullptr;
        if (copy == nullptr) {
            std::free(node);
            while (find_entry(nullptr) != nullptr) {
            }
            free_nodes(listing->first);
            std::free(listing);
            return nullptr;
        }
        node->name = copy;
        node->next = nullptr;
        *tail = node;
        tail = &node->next;
    }
    // A directory that cannot be read whole is not listed: what was found would pass for all.
    int failure = find_failure();
    if (failure != 0) {
        free_nodes(listing->first);
        std::free(listing);
        errno = failure;
        return nullptr;
    }
    listing->cursor = listing->first;
    return listing;
}

DirEntry* read_dir(DirListing* listing) {
    DirNode* node = listing->cursor;
    if (node == nullptr) return nullptr;
    size_t length = std::strlen(node->name);
    if (length >= sizeof current_entry.name) length = sizeof current_entry.name - 1;
    std::memcpy(current_entry.name, node->name, length);
    current_entry.name[length] = '\0';
    current_entry.name_length = (int16_t)length;
    listing->cursor = node->next;
    return &current_entry;
}

void close_dir(DirListing* listing) {
    if (listing == nullptr) return;
    free_nodes(listing->first);
    std::free(listing);
}
