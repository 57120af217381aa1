/*
 * Maps Unix modes to attribute words and permission bits: a regular file of mode 0444 gives 0x21,
 * for example.
 */
#include "platform/attributes.h"

#include <sys/stat.h>

#include "platform/host.h"

uint16_t attributes_of_mode(uint16_t mode) {
    uint16_t attribute = S_ISDIR(mode) ? ATTRIBUTE_DIRECTORY : ATTRIBUTE_ARCHIVE;
    if ((mode & S_IWUSR) == 0) attribute |= ATTRIBUTE_READ_ONLY;
    return attribute;
}

unsigned member_permissions(uint16_t unix_mode) {
    return (unsigned)unix_mode & 0777u & ~creation_mask();
}

