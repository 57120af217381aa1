#include "platform/find.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>

#include "platform/fstype.h"
#include "platform/host.h"

// The one search in progress, and whether its names are turned to lower case.
static DIR* search = nullptr;
static int lower_case = 0;
static char found_name[256];
static int failure = 0;

int find_failure() {
    return failure;
}

static void end_search() {
    if (search != nullptr) ::closedir(search);
    search = nullptr;
}

const char* find_entry(const char* directory) {
    int saved_error = errno;
    if (directory != nullptr) {
        end_search();
        char host[HOST_PATH_SIZE];
        host_path(directory, host);
        // The file system in question is the directory's own, so ask about a name inside it.
        char inside[HOST_PATH_SIZE + 2];
        std::snprintf(inside, sizeof inside, "%s/*", host);
        lower_case = is_fat_drive(inside);
        errno = 0;
        search = ::opendir(host);
        failure = search == nullptr ? (errno != 0 ? errno : EIO) : 0;
    }
    while (search != nullptr) {
        errno = 0;
        struct dirent* entry = ::readdir(search);
        if (entry == nullptr) {
            failure = errno;
            break;
        }
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        size_t length = std::strlen(name);
        if (length >= sizeof found_name) continue;
        std::memcpy(found_name, name, length + 1);
        if (lower_case) {
            for (char* c = found_name; *c != '\0'; ++c) {
                if (*c >= 'A' && *c <= 'Z') *c = (char)(*c - 'A' + 'a');
            }
        }
        errno = saved_error;
        return found_name;
    }
    end_search();
    errno = saved_error;
    return nullptr;
}
