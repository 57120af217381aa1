/*
 * Gives the header readers and writer a byte-sum checksum, five-byte method tests, and reads that
 * end the run on a stream error. It also packs header records back to back into one byte vector.
 * Keeping and restoring must agree on the same field order and sizes, since a record stores no
 * total size and the next one is found only by the count the restore returns.
 */
#include "format/header_fields.h"

#include <cerrno>
#include <cstring>

#include "base/messages.h"

const char CHECKSUM_ERROR[] = "Checksum error (Moxlo file?)\a";

uint8_t header_checksum(const uint8_t* bytes, int length) {
    unsigned sum = 0;
    for (int i = 0; i < length; ++i) sum += bytes[i];
    // Keeps the sum modulo 256: bytes 0xFF and 0x02 add up to 0x101 and give 0x01.
    return (uint8_t)sum;
}

bool same_method(const char* method_id, const char* text) {
    return std::memcmp(method_id, text, 5) == 0;
}

bool is_directory_method(const char* method_id) {
    return same_method(method_id, "-lhd-");
}

// The record is its fields before the name, the name's bytes, and the fields after the
// name's buffer; the name's length (without its NUL) leads.
constexpr size_t NAME_AT = offsetof(EntryHeader, name);
constexpr size_t AFTER_NAME = NAME_AT + MEMBER_NAME_SIZE;

void keep_header(const EntryHeader& header, std::vector<uint8_t>* kept) {
    uint16_t length = (uint16_t)strnlen(header.name, MEMBER_NAME_SIZE);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&header);
    size_t at = kept->size();
    kept->resize(at + sizeof length + NAME_AT + length + (sizeof header - AFTER_NAME));
    // Taken after the resize, which may move the buffer.
    uint8_t* to = kept->data() + at;
    std::memcpy(to, &length, sizeof length);
    to += sizeof length;
    std::memcpy(to, bytes, NAME_AT);
    to += NAME_AT;
    std::memcpy(to, header.name, length);
    to += length;
    // The refusal pointer is copied as an address, so a kept record is valid only within this run.
    std::memcpy(to, bytes + AFTER_NAME, sizeof header - AFTER_NAME);
}

size_t restore_header(const uint8_t* kept, EntryHeader* header) {
    uint16_t length;
    std::memcpy(&length, kept, sizeof length);
    const uint8_t* from = kept + sizeof length;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    std::memcpy(bytes, from, NAME_AT);
    from += NAME_AT;
    std::memcpy(header->name, from, length);
    // A name that filled the whole buffer has no room for a NUL and gets none.
    if (length < MEMBER_NAME_SIZE) header->name[length] = '\0';
    from += length;
    std::memcpy(bytes + AFTER_NAME, from, sizeof *header - AFTER_NAME);
    return sizeof length + NAME_AT + length + (sizeof *header - AFTER_NAME);
}

void finish_member_name(EntryHeader* header, bool name_fits) {
    size_t length = std::strlen(header->name);
    // A directory member names the directory itself: its path ends in a separator.
    if (is_directory_method(header->method_id) && length > 0 && header->name[length - 1] != '/' &&
        header->name[length - 1] != '\\') {
        // Copies the slash and its NUL: length 4094 still fits, while 4095 leaves the name
        // unchanged and refuses the member.
        if (length + 1 < sizeof header->name) std::memcpy(header->name + length, "/", 2);
        else name_fits = false;
    }
    if (!name_fits) header->refusal = NAME_TOO_LONG_TEXT;
}

void archive_read_failure(const char* archive_name, int cause) {
    fatal_error(archive_name, cause);
}

size_t read_header_bytes(FILE* stream, uint8_t* bytes, size_t count, const HeaderWalk& walk) {
    size_t got = std::fread(bytes, 1, count, stream);
    // A short count at plain end of file is returned for the caller to judge.
    if (got < count && std::ferror(stream)) archive_read_failure(walk.archive_name, errno);
    return got;
}
