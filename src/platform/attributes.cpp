#include "platform/attributes.h"

#include <cstring>
#include <sys/stat.h>

#include "platform/host.h"

char* place_in_temp_dir(char* buffer) {
    const char* directory = environment_value("TMP");
    if (directory == nullptr || directory[0] == '\0') return buffer;
    char saved_template[34];
    std::strncpy(saved_template, buffer, sizeof saved_template - 1);
    saved_template[sizeof saved_template - 1] = '\0';
    size_t length = std::strlen(directory);
    bool separator = directory[length - 1] == '/';
    if (length + (separator ? 0 : 1) + std::strlen(saved_template) >= 256) return nullptr;
    std::strcpy(buffer, directory);
    if (!separator) std::strcat(buffer, "/");
    std::strcat(buffer, saved_template);
    return buffer;
}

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
    if (attribute != ATTRIBUTE_UNKNOWN && (attribute & ATTRIBUTE_READ_ONLY) != 0) {
        return ::chmod(host, st.st_mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0 ? 0 : -1;
    }
    return 0;
}
