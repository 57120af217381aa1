#include "format/header_levels.h"

#include <cstring>
#include <vector>

#include "base/messages.h"
#include "engine/pemrix_engine.h"
#include "format/header_fields.h"
#include "format/le_fields.h"
#include "format/member_name.h"
#include "format/timestamp.h"

const char DAMAGED_HEADER[] = "Damaged header (Moxlo file ?)";

// Extension headers of level 1 count into the skip size, which may be large; more than
// this many bytes of them is taken for damage rather than read into memory.
constexpr uint64_t MAX_LEVEL1_EXTENSIONS = 1u << 20;
constexpr int LEVEL2_FIXED_BYTES = 26;
// Seconds from 1601-01-01 (the origin of Windows times) to 1970-01-01.
constexpr int64_t WINDOWS_EPOCH_OFFSET = 11644473600;

// What the extension headers say beyond the fields they set directly.
struct ExtensionValues {
    const uint8_t* name = nullptr;  // extension 0x01
    size_t name_length = 0;
    const uint8_t* directory = nullptr;  // extension 0x02
    size_t directory_length = 0;
    long crc_at = -1;  // the header CRC of extension 0x00, as an offset into the header
    bool has_sizes = false;  // extension 0x42
    uint64_t packed = 0;
    uint64_t original = 0;
    bool has_unix_time = false;  // extension 0x54
    uint32_t unix_time = 0;
};

static bool damaged() {
    warning(DAMAGED_HEADER, NO_CAUSE);
    return false;
}

static void take_extension(uint8_t type, const uint8_t* header_bytes, size_t at, size_t length, ExtensionValues* values,
                           EntryHeader* header) {
    const uint8_t* data = header_bytes + at;
    // A field is taken only when the extension holds all of its bytes.
    switch (type) {
    case 0x00:
        if (length >= 2) values->crc_at = (long)at;
        break;
    case 0x01:
        values->name = data;
        values->name_length = length;
        break;
    case 0x02:
        values->directory = data;
        values->directory_length = length;
        break;
    case 0x40:
        if (length >= 2) header->attribute = load_u16(data);
        break;
    case 0x41:
        if (length >= 24) header->windows_mtime = load_u64(data + 8);
        break;
    case 0x42:
        if (length >= 16) {
            values->has_sizes = true;
            values->packed = load_u64(data);
            values->original = load_u64(data + 8);
        }
        break;
    case 0x50:
        if (length >= 2) {
            header->unix_mode = load_u16(data);
            header->mode_present = true;
        }
        break;
    case 0x51:
        if (length >= 4) {
            header->unix_gid = load_u16(data);
            header->unix_uid = load_u16(data + 2);
        }
        break;
    case 0x54:
        if (length >= 4) {
            values->has_unix_time = true;
            values->unix_time = load_u32(data);
        }
        break;
    default: break;  // comments, owner names and what this reader does not know
    }
}

// Walks the chain whose first size field lies at size_at, inside the limit bytes of the
// header. False when an extension is smaller than its own type and size fields or
// reaches past the header; the chain cannot loop, since every step moves forward.
static bool walk_extensions(const uint8_t* bytes, size_t size_at, size_t limit, ExtensionValues* values,
                            EntryHeader* header) {
    size_t next = load_u16(bytes + size_at);
    size_t at = size_at + 2;
    while (next != 0) {
        if (next < 3 || next > limit - at) return false;
        take_extension(bytes[at], bytes, at + 1, next - 3, values, header);
        at += next;
        next = load_u16(bytes + at - 2);
    }
    return true;
}

// The header's CRC (the members' CRC-16), computed with the two bytes of the CRC field
// taken as 0.
uint16_t header_crc(const uint8_t* bytes, size_t length, size_t crc_at) {
    static const uint8_t zeros[2] = {0, 0};
    size_t field = crc_at < length ? crc_at : length;
    size_t after = crc_at + 2 < length ? crc_at + 2 : length;
    uint16_t crc = pemrix::crc_fold(0, bytes, field);
    crc = pemrix::crc_fold(crc, zeros, after - field);
    return pemrix::crc_fold(crc, bytes + after, length - after);
}

static int64_t windows_to_unix(uint64_t windows_time) {
    return (int64_t)(windows_time / 10000000) - WINDOWS_EPOCH_OFFSET;
}

// The path of a level-1 or level-2 member: the directory, a separator, the name. 0xFF
// separates directory components; like "\\" it becomes "/". Names are taken as stored
// (no case change), after the code-page rule.
static void assemble_path(const uint8_t* name, size_t name_length, const ExtensionValues& values, EntryHeader* header) {
    std::vector<uint8_t> path(values.directory, values.directory + values.directory_length);
    if (!path.empty() && path.back() != 0xFF && path.back() != '\\' && path.back() != '/') path.push_back('/');
    path.insert(path.end(), name, name + name_length);
    for (uint8_t& byte : path) {
        if (byte == 0xFF) byte = '/';
    }
    bool fits = decode_member_name(path.data(), path.size(), header->name, sizeof header->name);
    // Converted first: a "\\" may be the second byte of a Shift_JIS character.
    for (char* c = header->name; *c != '\0'; ++c) {
        if (*c == '\\') *c = '/';
    }
    finish_member_name(header, fits);
}

// What levels 1 and 2 share once their bytes are in: the header CRC, the 64-bit sizes,
// the time and the path. data_size is the data size the base header gives.
static bool finish_extended_header(const std::vector<uint8_t>& bytes, const ExtensionValues& values,
                                   const uint8_t* base_name, size_t base_name_length, uint64_t data_size,
                                   uint64_t original_size, EntryHeader* header) {
    if (values.crc_at >= 0 &&
        header_crc(bytes.data(), bytes.size(), (size_t)values.crc_at) != load_u16(bytes.data() + values.crc_at)) {
        warning(CHECKSUM_ERROR, NO_CAUSE);
    }
    if (values.has_sizes) {
        data_size = values.packed;
        original_size = values.original;
    }
    // A size past the signed range would walk the archive backwards.
    if (data_size > (uint64_t)INT64_MAX || original_size > (uint64_t)INT64_MAX) return damaged();
    header->packed_size = (int64_t)data_size;
    header->original_size = (int64_t)original_size;
    header->header_length = (uint32_t)bytes.size();
    header->crc_present = true;
    // A level-2 header holds its Unix time itself; the Windows time replaces only a DOS stamp.
    if (header->windows_mtime != 0 && header->level != 2) header->mtime = windows_to_unix(header->windows_mtime);
    if (values.has_unix_time) header->mtime = values.unix_time;
    header->mtime_exact = header->level == 2 || header->windows_mtime != 0 || values.has_unix_time;
    // The Unix time holds unsigned 32 bits, so for a later time it holds its largest value:
    // a level-1 header's DOS stamp, which reaches 2107, is then the time to trust.
    if (header->level == 1 && header->windows_mtime == 0 && values.has_unix_time && values.unix_time == UINT32_MAX) {
        int64_t stamp_time = stamp_to_time(header->dos_stamp);
        if (stamp_time > (int64_t)UINT32_MAX) {
            header->mtime = stamp_time;
            header->mtime_exact = false;
        }
    }
    if (values.name != nullptr) assemble_path(values.name, values.name_length, values, header);
    else assemble_path(base_name, base_name_length, values, header);
    return true;
}

// What both levels hold alike: the method and the level at the same places, and the mode
// of a member whose header gives none.
static void take_common_fields(const uint8_t* bytes, EntryHeader* header) {
    std::memcpy(header->method_id, bytes + 2, 5);
    header->level = bytes[LEVEL_OFFSET];
    header->unix_mode = 0x81B6;
}

bool read_level1_header(FILE* stream, const uint8_t* base, EntryHeader* header, HeaderWalk* walk) {
    size_t base_length = (size_t)base[0] + 2;
    size_t name_length = base[21];
    // Name, CRC, system id and the first extension size must lie inside the base header.
    if (base_length < 27 + name_length) return damaged();
    std::vector<uint8_t> bytes(base, base + base_length);
    take_common_fields(base, header);
    uint32_t skip_size = load_u32(base + 7);
    header->dos_stamp = load_u32(base + 15);
    header->attribute = base[19];
    header->crc = load_u16(base + 22 + name_length);
    header->system_type = (char)base[24 + name_length];
    header->mtime = stamp_to_time(header->dos_stamp, &walk->stamps);

    uint64_t extension_bytes = 0;
    for (size_t next = load_u16(base + 25 + name_length); next != 0; next = load_u16(bytes.data() + bytes.size() - 2)) {
        extension_bytes += next;
        if (next < 3 || extension_bytes > skip_size || extension_bytes > MAX_LEVEL1_EXTENSIONS) return damaged();
        size_t at = bytes.size();
        bytes.resize(at + next);
        if (read_header_bytes(stream, bytes.data() + at, next, *walk) != next) return damaged();
    }
    ExtensionValues values;
    walk_extensions(bytes.data(), 25 + name_length, bytes.size(), &values, header);
    return finish_extended_header(bytes, values, base + 22, name_length, skip_size - extension_bytes,
                                  load_u32(base + 11), header);
}

bool read_level2_header(FILE* stream, const uint8_t* start, EntryHeader* header, HeaderWalk* walk) {
    size_t total = load_u16(start);
    if (total < (size_t)LEVEL2_FIXED_BYTES) return damaged();
    std::vector<uint8_t> bytes(start, start + HEADER_START_BYTES);
    bytes.resize(total);
    size_t rest = total - HEADER_START_BYTES;
    if (read_header_bytes(stream, bytes.data() + HEADER_START_BYTES, rest, *walk) != rest) return damaged();
    take_common_fields(bytes.data(), header);
    header->attribute = 0x20;
    header->mtime = load_u32(bytes.data() + 15);
    header->crc = load_u16(bytes.data() + 21);
    header->system_type = (char)bytes[23];
    ExtensionValues values;
    if (!walk_extensions(bytes.data(), 24, total, &values, header)) return damaged();
    return finish_extended_header(bytes, values, nullptr, 0, load_u32(bytes.data() + 7), load_u32(bytes.data() + 11),
                                  header);
}

bool is_level2_header(const uint8_t* bytes, size_t length) {
    if (length < (size_t)LEVEL2_FIXED_BYTES || bytes[LEVEL_OFFSET] != 2) return false;
    size_t total = load_u16(bytes);
    if (total < (size_t)LEVEL2_FIXED_BYTES || total > length) return false;
    EntryHeader header;
    ExtensionValues values;
    if (!walk_extensions(bytes, 24, total, &values, &header)) return false;
    if (values.crc_at < 0) return true;
    return header_crc(bytes, total, (size_t)values.crc_at) == load_u16(bytes + values.crc_at);
}
