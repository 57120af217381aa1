#include "platform/output_stream.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "platform/host.h"

int is_symbolic_link(const char* path) {
    char host[HOST_PATH_SIZE];
    host_path(path, host);
    // "dir/" would be looked up through a link named dir; the link itself is in question.
    size_t length = std::strlen(host);
    while (length > 1 && host[length - 1] == '/') host[--length] = '\0';
    int saved_error = errno;
    struct stat status;
    int link = ::lstat(host, &status) == 0 && S_ISLNK(status.st_mode);
    errno = saved_error;
    return link ? 1 : 0;
}
