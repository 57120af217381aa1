#include "platform/output_stream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"

FILE* create_output_stream(const char* path) {
    char host[HOST_PATH_SIZE];
    int handle = ::open(host_path(path, host), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NOCTTY, 0666);
    if (handle < 0) return nullptr;
    FILE* stream = ::fdopen(handle, "wb");
    if (stream == nullptr) {
        int saved = errno;
        ::close(handle);
        errno = saved;
    }
    return stream;
}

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
