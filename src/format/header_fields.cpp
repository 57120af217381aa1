#include "format/header_fields.h"

#include <cerrno>
#include <cstring>

#include "base/messages.h"
#include "base/settings.h"

const char CHECKSUM_ERROR[] = "Checksum error (Moxlo file?)\a";

uint8_t header_checksum(const uint8_t* bytes, int length) {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += bytes[i];
    return (uint8_t)sum;
}

bool same_method(const char* method_id, const char* text) {
    return std::memcmp(method_id, text, 5) == 0;
}

bool is_directory_method(const char* method_id) {
    return same_method(method_id, "-lhd-");
}

void finish_member_name(EntryHeader* header, bool name_fits) {
    size_t length = std::strlen(header->name);
    // A directory member names the directory itself: its path ends in a separator.
    if (is_directory_method(header->method_id) && length > 0 && header->name[length - 1] != '/' &&
        header->name[length - 1] != '\\') {
        if (length + 1 < sizeof header->name) std::memcpy(header->name + length, "/", 2);
        else name_fits = false;
    }
    if (!name_fits) header->refusal = NAME_TOO_LONG_TEXT;
}

void archive_read_failure(int cause) {
    fatal_error(settings.archive_name != nullptr ? settings.archive_name : "", cause);
}

size_t read_header_bytes(FILE* stream, uint8_t* bytes, size_t count) {
    size_t got = std::fread(bytes, 1, count, stream);
    if (got < count && std::ferror(stream)) archive_read_failure(errno);
    return got;
}
