/*
 * Prefixes a file-name template in place with the directory from the environment, or leaves it
 * bare when that is unset or empty.
 */
#include "platform/temp_dir.h"

#include <cstring>

#include "platform/host.h"

char* place_in_temp_dir(char* buffer) {
    const char* directory = environment_value("TMP");
    if (directory == nullptr || directory[0] == '\0') return buffer;
    // The template is set aside because the directory is copied over it.
    char saved_template[34];
    std::strncpy(saved_template, buffer, sizeof saved_template - 1);
    saved_template[sizeof saved_template - 1] = '\0';
    size_t length = std::strlen(directory);
    bool separator = directory[length - 1] == '/';
    // 255 characters plus the terminator fit; a refusal leaves buffer unchanged.
    if (length + (separator ? 0 : 1) + std::strlen(saved_template) >= 256) return nullptr;
    std::strcpy(buffer, directory);
    if (!separator) std::strcat(buffer, "/");
    std::strcat(buffer, saved_template);
    return buffer;
}
