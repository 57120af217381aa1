#include "platform/attributes.h"

#include <sys/stat.h>

#include "platform/host.h"

uint16_t get_attributes(const char* path) {
    char host[HOST_PATH_SIZE];
    struct stat st;
    if (::stat(host_path(path, host), &st) != 0) return ATTRIBUTE_UNKNOWN;
    uint16_t attribute = S_ISDIR(st.st_mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    if ((st.st_mode & S_IWUSR) == 0) attribute |= ATTRIBUTE_READ_ONLY;
    return attribute;
}

unsigned member_permissions(uint16_t unix_mode) {
    return (unsigned)unix_mode & 0777u & ~creation_mask();
}

