#include "format/foreign_magic.h"

#include <cstring>

namespace {

struct Magic {
    const char* format;
    size_t offset;
    const char* bytes;
    size_t length;
};

const Magic MAGICS[] = {
    {"zip", 0, "PK\x03\x04", 4},
    {"zip", 0, "PK\x05\x06", 4},  // an empty zip file: its end record alone
    {"zip", 0, "PK\x07\x08", 4},  // a split zip file's first part
    {"gzip", 0, "\x1F\x8B", 2},
    {"xz", 0, "\xFD" "7zXZ\x00", 6},
    {"zstd", 0, "\x28\xB5\x2F\xFD", 4},
    {"tar", 257, "ustar", 5},  // POSIX and GNU tar alike
};

}  // namespace

const char* foreign_format(const uint8_t* bytes, size_t length) {
    if (length >= 7 && bytes[2] == '-' && bytes[6] == '-') return nullptr;
    for (const Magic& magic : MAGICS) {
        if (length >= magic.offset + magic.length && std::memcmp(bytes + magic.offset, magic.bytes, magic.length) == 0)
            return magic.format;
    }
    // "BZh" and the block size, a digit from 1 to 9.
    if (length >= 4 && std::memcmp(bytes, "BZh", 3) == 0 && bytes[3] >= '1' && bytes[3] <= '9') return "bzip2";
    return nullptr;
}
