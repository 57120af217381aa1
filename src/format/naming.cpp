#include "format/naming.h"

#include <cerrno>
#include <cstring>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "format/header.h"
#include "format/header_levels.h"
#include "platform/host.h"
#include "platform/temp_dir.h"

// The scan looks for a member header in the first block of an executable.
constexpr int SCAN_BLOCK = 2048;
// A candidate near the end of the block is checked with the header bytes that follow it
// in the file, so the read takes the largest header's worth more than the block.
constexpr int SCAN_READ = SCAN_BLOCK + 2 + 255;

bool replace_extension(char* destination, const char* source, const char* extension) {
    size_t source_length = std::strlen(source);
    size_t extension_length = std::strlen(extension);
    size_t copied = source_length < (size_t)PATH_BUFFER_SIZE - 1 ? source_length : (size_t)PATH_BUFFER_SIZE - 1;
    std::memcpy(destination, source, copied);
    destination[copied] = '\0';
    char* dot = find_extension(destination);
    size_t stem = dot ? (size_t)(dot - destination) : copied;
    bool fits = copied == source_length && stem + extension_length <= (size_t)PATH_BUFFER_SIZE - 1;
    if (stem + extension_length > (size_t)PATH_BUFFER_SIZE - 1) stem = PATH_BUFFER_SIZE - 1 - extension_length;
    std::memcpy(destination + stem, extension, extension_length + 1);
    return fits;
}

bool make_backup_name(char* destination, const char* archive) {
    return replace_extension(destination, archive, ".bak");
}

bool make_lzh_name(char* destination, const char* archive) {
    return replace_extension(destination, archive, ".lzh");
}

bool is_self_extracting_name(const char* name) {
    size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* tail = name + length - 4;
    return std::strcmp(tail, ".com") == 0 || std::strcmp(tail, ".exe") == 0;
}

// Moves the stream back by count bytes; a stream that cannot go back (a pipe) would be read
// from the wrong place, so that ends the run.
static void step_back(FILE* stream, long count, const char* archive_name) {
    if (std::fseek(stream, -count, SEEK_CUR) != 0) fatal_error(archive_name, errno);
}

bool skip_self_extract_prefix(FILE* stream, const char* archive_name) {
    uint8_t block[SCAN_READ];
    long read = (long)std::fread(block, 1, sizeof block, stream);
    // What could not be read is read again by the walk, which reports its failure then.
    std::clearerr(stream);
    long limit = read < SCAN_BLOCK ? read : SCAN_BLOCK;
    for (long s = 0; s <= limit - 8; ++s) {
        if (block[s + 2] != '-' || block[s + 3] != 'l' || block[s + 6] != '-') continue;
        // A level-2 header has no checksum byte; its chain and header CRC must hold instead.
        if (block[s] != 0 && is_level2_header(block + s, (size_t)(read - s))) {
            step_back(stream, read - s, archive_name);
            return true;
        }
        int size = block[s];
        if (size <= 20) continue;
        // A header cut off by the end of the file is no header.
        if (s + 2 + size > read) continue;
        if (header_checksum(block + s + 2, size) != block[s + 1]) continue;
        step_back(stream, read - s, archive_name);
        return true;
    }
    step_back(stream, read, archive_name);
    return false;
}

void make_temp_archive_name(char* path) {
    std::strcpy(path, "lhXXXXXX");
    if (place_in_temp_dir(path) == nullptr) {
        // The "TMP" directory is too long a path for the temporary archive's name.
        const char* directory = environment_value("TMP");
        fatal_error(directory ? directory : "TMP", ENAMETOOLONG);
    }
}
