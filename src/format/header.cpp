#include "format/header.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/settings.h"
#include "format/header_fields.h"
#include "format/header_levels.h"
#include "format/member_name.h"
#include "format/timestamp.h"
#include "platform/attributes.h"
#include "platform/host.h"

// A header is at most 2 + 255 bytes; the buffer has room for the largest one.
constexpr int HEADER_BUFFER_SIZE = 260;
// Header bytes before the name: method, sizes, stamp, attribute and the name length.
constexpr int FIXED_PART = 20;
constexpr int NAME_OFFSET = 22;
// After the name: the CRC, then the 12 bytes of a 'U' extension (system type, minor byte,
// time, mode, owner, group).
constexpr int WRITTEN_AFTER_NAME = 2 + 12;

static const char INVALID_HEADER[] = "Invalid header (Moxlo file ?)\a";
static const char UNKNOWN_HEADER[] = "Unknown header (Moxlo file ?)";

// The position inside a header buffer that the field reads and writes move along.
struct FieldCursor {
    uint8_t* at;
};

static uint8_t get_u8(FieldCursor* cursor) {
    return *cursor->at++;
}

static uint16_t get_u16(FieldCursor* cursor) {
    uint16_t value = (uint16_t)(cursor->at[0] | (cursor->at[1] << 8));
    cursor->at += 2;
    return value;
}

static uint32_t get_u32(FieldCursor* cursor) {
    uint32_t value = (uint32_t)cursor->at[0] | ((uint32_t)cursor->at[1] << 8) | ((uint32_t)cursor->at[2] << 16) |
                     ((uint32_t)cursor->at[3] << 24);
    cursor->at += 4;
    return value;
}

static void put_u8(FieldCursor* cursor, uint8_t value) {
    *cursor->at++ = value;
}

static void put_u16(FieldCursor* cursor, uint16_t value) {
    put_u8(cursor, (uint8_t)value);
    put_u8(cursor, (uint8_t)(value >> 8));
}

static void put_u32(FieldCursor* cursor, uint32_t value) {
    put_u16(cursor, (uint16_t)value);
    put_u16(cursor, (uint16_t)(value >> 16));
}

const char* stored_name_of(const char* name) {
    return (name[0] != '\0' && name[1] == ':') ? name + 2 : name;
}

// Name transforms by the system that wrote the member; only ASCII letters change.
// Both return whether a letter changed.
static bool lower_all_letters(char* name) {
    bool changed = false;
    for (char* c = name; *c != '\0'; ++c) {
        if (*c >= 'A' && *c <= 'Z') {
            *c = (char)(*c - 'A' + 'a');
            changed = true;
        }
    }
    return changed;
}

static bool lower_if_no_lowercase(char* name) {
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c >= 'a' && *c <= 'z') return false;
    }
    return lower_all_letters(name);
}

static void swap_colon_slash(char* name) {
    for (char* c = name; *c != '\0'; ++c) {
        if (*c == ':') *c = '/';
        else if (*c == '/') *c = ':';
    }
}

// The fields of a 'U' area, each taken only when the header holds all of its bytes;
// a missing time falls back to the DOS stamp like any other member. The time field holds
// signed 32 bits, so for a later time it holds its largest value: the stamp, which reaches
// 2107, is then the time to trust (to its even second).
static void decode_unix_area(FieldCursor* cursor, EntryHeader* header, int area_bytes, HeaderWalk* walk) {
    int64_t stamp_time = stamp_to_time(header->dos_stamp, &walk->stamps);
    header->mtime = stamp_time;
    if (area_bytes >= 4) {
        int32_t unix_time = (int32_t)get_u32(cursor);
        if (stamp_time <= INT32_MAX) {
            header->mtime = unix_time;
            header->mtime_exact = true;
        }
    }
    if (area_bytes >= 6) {
        header->unix_mode = get_u16(cursor);
        header->mode_present = true;
    }
    if (area_bytes >= 8) header->unix_uid = get_u16(cursor);
    if (area_bytes >= 10) header->unix_gid = get_u16(cursor);
}

int64_t time_as_member(int64_t file_time, const EntryHeader* member) {
    if (!member->mtime_exact) return stamp_to_time(time_to_stamp(file_time));
    // The unsigned Unix time of levels 1 and 2 holds its largest value for every later time.
    if (member->level != 0 && member->mtime == (int64_t)UINT32_MAX && file_time > member->mtime) return member->mtime;
    return file_time;
}

static int32_t clamp_to_32_bits(int64_t time_value) {
    if (time_value > INT32_MAX) return INT32_MAX;
    if (time_value < INT32_MIN) return INT32_MIN;
    return (int32_t)time_value;
}

// The level-0 form: the size byte H, its checksum, the fixed fields and the name, then an
// optional CRC and extension area.
static bool read_level0_header(const uint8_t* buffer, EntryHeader* header, HeaderWalk* walk) {
    int size = buffer[0];
    header->header_length = (uint32_t)size + 2;
    std::memcpy(header->method_id, buffer + 2, 5);
    FieldCursor cursor{const_cast<uint8_t*>(buffer) + 7};
    header->packed_size = get_u32(&cursor);
    header->original_size = get_u32(&cursor);
    header->dos_stamp = get_u32(&cursor);
    header->attribute = get_u16(&cursor);
    int name_length = get_u8(&cursor);
    header->unix_mode = 0x81B6;

    // r below 20 means a name that reaches past the header (or no room for the fixed
    // fields at all).
    int r = size - name_length;
    if (r < FIXED_PART || r == 21 || r == 23) {
        warning(UNKNOWN_HEADER, NO_CAUSE);
        return false;
    }
    // The code page first: the case rules below must see letters, not the second bytes
    // of Shift_JIS characters.
    bool fits = decode_member_name(buffer + NAME_OFFSET, (size_t)name_length, header->name, sizeof header->name);
    cursor.at = const_cast<uint8_t*>(buffer) + NAME_OFFSET + name_length;

    if (r >= 22) {
        header->crc = get_u16(&cursor);
        header->crc_present = true;
    }
    if (r >= 24) {
        header->system_type = (char)get_u8(&cursor);
        header->ext_minor = get_u8(&cursor);
    }
    switch (header->system_type) {
    case 'U':
        decode_unix_area(&cursor, header, r - 24, walk);
        finish_member_name(header, fits);
        return true;
    case 'M': header->name_case = lower_all_letters(header->name) ? NAME_CASE_UNKNOWN : NAME_CASE_EXACT; break;
    case 'm': swap_colon_slash(header->name); break;
    default: header->name_case = lower_if_no_lowercase(header->name) ? NAME_CASE_UPPER : NAME_CASE_EXACT; break;
    }
    header->mtime = stamp_to_time(header->dos_stamp, &walk->stamps);
    finish_member_name(header, fits);
    return true;
}

// The walk moves past each member's data by seeking, which goes beyond the end of the
// file without a word when the data was cut off: then the members behind it are missing.
// A stream that cannot tell its position (a pipe) passes.
static bool stands_past_its_end(FILE* stream) {
    long here = std::ftell(stream);
    if (here < 0 || std::fseek(stream, 0, SEEK_END) != 0) return false;
    long end = std::ftell(stream);
    return end >= 0 && here > end;
}

// Every field 0 and the name empty. The rest of the name's 4 KiB is left alone: every
// reader ends the name it writes with its NUL, and clearing it all was a large part of the
// cost of reading a small member's header.
static void clear_header(EntryHeader* header) {
    constexpr size_t NAME_AT = offsetof(EntryHeader, name);
    constexpr size_t AFTER_NAME = NAME_AT + sizeof header->name;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(header);
    std::memset(bytes, 0, NAME_AT + 1);
    std::memset(bytes + AFTER_NAME, 0, sizeof *header - AFTER_NAME);
}

bool read_header(FILE* stream, EntryHeader* header, HeaderWalk* walk) {
    clear_header(header);
    // A read that failed before the walk and was left for it (every read inside the walk
    // reports its own failure at once).
    if (std::ferror(stream)) archive_read_failure(walk->archive_name, walk->earlier_cause);
    // A stream that met its end already, while the data before was read or passed over, was
    // cut inside that data: a pipe cannot tell it by its position as a file does. (A data
    // read that takes the last byte exactly does not meet the end.)
    bool ended_in_data = std::feof(stream) != 0;
    int first = std::fgetc(stream);
    if (first == EOF && std::ferror(stream)) archive_read_failure(walk->archive_name, errno);
    if (first == EOF && (ended_in_data || stands_past_its_end(stream))) {
        std::string text = std::string(walk->archive_name) + " - ends inside the data of its last member";
        warning(text.c_str(), NO_CAUSE);
    }
    if (first == EOF || first == 0) {
        header->at_archive_end = true;
        return false;
    }

    uint8_t buffer[HEADER_BUFFER_SIZE] = {};
    buffer[0] = (uint8_t)first;
    // Every form holds its level at offset 20. A level-0 or level-1 header too short to
    // reach it is unknown anyway, so reading that far never takes bytes that a header in
    // use leaves to its data.
    size_t got = read_header_bytes(stream, buffer + 1, HEADER_START_BYTES - 1, *walk);
    if (got >= (size_t)LEVEL_OFFSET && buffer[LEVEL_OFFSET] == 2) return read_level2_header(stream, buffer, header, walk);

    size_t size = (size_t)first;
    if (got < size + 1) {
        size_t rest = size + 1 - got;
        if (got < (size_t)HEADER_START_BYTES - 1 || read_header_bytes(stream, buffer + 1 + got, rest, *walk) != rest) {
            // A level-1 header cut short is damaged like its cut extension headers; the
            // level-0 form ends the run.
            if (got >= (size_t)LEVEL_OFFSET && buffer[LEVEL_OFFSET] == 1) {
                warning(DAMAGED_HEADER, NO_CAUSE);
                return false;
            }
            fatal_error(INVALID_HEADER, NO_CAUSE);
        }
    }
    if (header_checksum(buffer + 2, (int)size) != buffer[1]) warning(CHECKSUM_ERROR, NO_CAUSE);
    int level = size + 2 > (size_t)LEVEL_OFFSET ? buffer[LEVEL_OFFSET] : 0;
    if (level == 1) return read_level1_header(stream, buffer, header, walk);
    if (level != 0) {
        warning(UNKNOWN_HEADER, NO_CAUSE);
        return false;
    }
    return read_level0_header(buffer, header, walk);
}

void build_header(const char* path, const FileStatus* status, EntryHeader* header) {
    std::memcpy(header->method_id, settings.new_method, 5);
    header->level = (uint8_t)settings.header_level;
    header->packed_size = 0;
    header->original_size = status->size;
    // Text mode may double the size by the CRs it adds.
    int64_t largest = settings.text_mode ? 2 * status->size : status->size;
    header->wide_sizes = header->level != 0 && largest > WIDE_SIZES_FROM;
    header->dos_stamp = time_to_stamp(status->mtime);
    header->attribute = attributes_of_mode(status->mode);
    std::strncpy(header->name, path, sizeof header->name - 1);
    header->name[sizeof header->name - 1] = '\0';
    header->crc = 0;
    header->mtime = status->mtime;
    header->unix_mode = status->mode;
    header->unix_uid = status->uid;
    header->unix_gid = status->gid;
    if ((status->mode & 0xF000) == 0x4000) {
        // Level 0 has no directory members; its callers write none.
        std::memcpy(header->method_id, header->level != 0 ? "-lhd-" : "-lh0-", 5);
        header->attribute = ATTRIBUTE_DIRECTORY;
        header->original_size = 0;
        header->wide_sizes = false;
        size_t length = std::strlen(header->name);
        if (length < sizeof header->name - 1) std::memcpy(header->name + length, "/", 2);
    }
}

// The stored name of a level-0 header: the components with "\\" between them.
static bool level0_name(const char* name, std::string* stored) {
    std::vector<std::string> components;
    if (!encode_stored_path(stored_name_of(name), &components)) return false;
    stored->clear();
    for (size_t i = 0; i < components.size(); ++i) {
        if (i > 0) *stored += '\\';
        *stored += components[i];
    }
    return true;
}

bool holds_folder_separator_byte(const std::vector<std::string>& components) {
    for (const std::string& component : components) {
        if (component.find('\xFF') != std::string::npos) return true;
    }
    return false;
}

bool stored_path_fits(const char* name, int level) {
    if (level == 0) {
        std::string stored;
        return level0_name(name, &stored) && stored.size() <= (size_t)MAX_STORED_NAME;
    }
    // Read back, the path must fit the reader's buffer with the "/" of a directory's name;
    // converted, its bytes must fit the 16-bit sizes of the extensions (four bytes a
    // character at most).
    std::vector<std::string> components;
    return std::strlen(stored_name_of(name)) + 2 <= (size_t)MEMBER_NAME_SIZE &&
           encode_stored_path(stored_name_of(name), &components) && !holds_folder_separator_byte(components);
}

int write_header(FILE* stream, const EntryHeader* header) {
    if (header->level != 0) return write_extended_header(stream, header);
    std::string stored;
    bool encoded = level0_name(header->name, &stored);
    if (!encoded || stored.size() > (size_t)MAX_STORED_NAME) {
        // The callers refuse such names first; a header that cannot hold its name is
        // never written.
        fatal_error(header->name, encoded ? ENAMETOOLONG : EILSEQ);
    }
    uint8_t buffer[HEADER_BUFFER_SIZE] = {};
    int n = (int)stored.size();
    std::memcpy(buffer + 2, header->method_id, 5);
    FieldCursor cursor{buffer + 7};
    put_u32(&cursor, (uint32_t)header->packed_size);
    put_u32(&cursor, (uint32_t)header->original_size);
    put_u32(&cursor, header->dos_stamp);
    // The attribute's high byte would stand where readers look for the header level.
    put_u8(&cursor, (uint8_t)header->attribute);
    put_u8(&cursor, 0);
    put_u8(&cursor, (uint8_t)n);
    for (int i = 0; i < n; ++i) put_u8(&cursor, (uint8_t)stored[(size_t)i]);
    put_u16(&cursor, header->crc);
    put_u8(&cursor, (uint8_t)'U');
    put_u8(&cursor, 0);
    put_u32(&cursor, (uint32_t)clamp_to_32_bits(header->mtime));
    put_u16(&cursor, header->unix_mode);
    put_u16(&cursor, header->unix_uid);
    put_u16(&cursor, header->unix_gid);
    int size = FIXED_PART + n + WRITTEN_AFTER_NAME;
    buffer[0] = (uint8_t)size;
    buffer[1] = header_checksum(buffer + 2, size);
    // A header written only in part would leave a damaged archive, so any short write
    // counts as a failed one.
    size_t total = (size_t)size + 2;
    if (std::fwrite(buffer, 1, total, stream) != total) fatal_error("cannot write to temporary file", errno);
    return (int)total;
}
