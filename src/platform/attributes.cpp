/*
 * Translates between Unix file modes and attribute words, and sets modes by path after host_path
 * has turned the separators.
 */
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

int set_attributes(const char* path, uint16_t attribute) {
    char host[HOST_PATH_SIZE];
    struct stat st;
    host_path(path, host);
    if (::stat(host, &st) != 0) return -1;
    // ATTRIBUTE_UNKNOWN has the read-only bit set too, so it must be ruled out before the bit is
    // tested.
    if (attribute != ATTRIBUTE_UNKNOWN && (attribute & ATTRIBUTE_READ_ONLY) != 0) {
        // The file type bits are masked off for chmod: 0100644 becomes 0444.
        return ::chmod(host, st.st_mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0 ? 0 : -1;
    }
    return 0;
}

unsigned member_permissions(uint16_t unix_mode) {
    // Mode 0104777 under a mask of 022 gives 0755.
    return (unsigned)unix_mode & 0777u & ~creation_mask();
}

int set_permissions(const char* path, unsigned permission_bits) {
    char host[HOST_PATH_SIZE];
    return ::chmod(host_path(path, host), (mode_t)(permission_bits & 0777u)) == 0 ? 0 : -1;
}
