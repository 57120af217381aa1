#include "platform/symbolic_link.h"

#include <cstring>
#include <sys/stat.h>

#include "platform/host.h"

// The host path of path without trailing separators: "dir/" would be looked up through a
// link named dir, and the link itself is in question. Returns its length.
static size_t host_path_of_last_name(const char* path, char* host) {
    host_path(path, host);
    size_t length = std::strlen(host);
    while (length > 1 && host[length - 1] == '/') host[--length] = '\0';
    return length;
}

int is_symbolic_link(const char* path) {
    char host[HOST_PATH_SIZE];
    host_path_of_last_name(path, host);
    struct stat status;
    int link = ::lstat(host, &status) == 0 && S_ISLNK(status.st_mode);
    return link ? 1 : 0;
}

int crosses_symbolic_link(const char* path) {
    char host[HOST_PATH_SIZE];
    size_t length = host_path_of_last_name(path, host);
    int crossed = 0;
    for (size_t at = 1; at < length && !crossed; ++at) {
        if (host[at] != '/' || host[at - 1] == '/') continue;
        host[at] = '\0';
        struct stat status;
        crossed = ::lstat(host, &status) == 0 && S_ISLNK(status.st_mode);
        host[at] = '/';
    }
    return crossed;
}
