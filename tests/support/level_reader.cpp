/*
 * Walks an archive from offset 0, header by header, and returns the members read together with the
 * first rule found broken. For each header read_member takes the fixed fields, applies the checks
 * of its level, has read_chain collect the extensions, lets their values replace header fields,
 * and copies the data. The next header is looked for where that data ends, so data_at and
 * packed_size steer the walk. A fault stops it at once: the members before it stay in the result,
 * the faulty one is left out.
 */
#include "level_reader.h"

#include "archive_builder.h"

namespace testing_support {

namespace {

// Reads a little-endian number by starting at its last byte and shifting each earlier one in
// below: the bytes 34 12 give 0x12, then 0x1234. It checks no bounds, so the caller must know that
// at + bytes lies inside b.
uint64_t le(const Bytes& b, size_t at, int bytes) {
    uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | b[at + (size_t)i];
    return value;
}

std::string where(size_t at) {
    return " (header at " + std::to_string(at) + ")";
}

// CRC-16 of bytes [from, to) with the two bytes at skip taken as 0.
uint16_t crc_with_hole(const Bytes& b, size_t from, size_t to, size_t skip) {
    // The stored CRC lies inside the range it covers, so it counts as two 0 bytes in the sum. The
    // archive is const, hence the copy; skip is an offset in the archive and has to be made
    // relative to from.
    Bytes copy(b.begin() + (long)from, b.begin() + (long)to);
    copy[skip - from] = 0;
    copy[skip - from + 1] = 0;
    return crc16(copy);
}

// The chain whose first size field is at size_at; false with fault set when it breaks a rule.
bool read_chain(const Bytes& b, size_t size_at, size_t limit, LevelMember* m, std::string* fault) {
    // A size counts the type byte, the data and the two bytes of the size that follows, which is
    // why 3 is the least. With next = 5 the type is at at, the data at at + 1 and at + 2, and the
    // following size at at + 3. A size of 0 ends the chain.
    size_t next = (size_t)le(b, size_at, 2);
    size_t at = size_at + 2;
    while (next != 0) {
        if (next < 3 || at + next > limit) {
            *fault = "extension chain runs past its header or has a size below 3" + where(m->header_at);
            return false;
        }
        m->extensions.push_back(ReadExtension{b[at], at, Bytes(b.begin() + (long)at + 1, b.begin() + (long)(at + next - 2))});
        at += next;
        next = (size_t)le(b, at - 2, 2);
    }
    return true;
}

// A field changes only when its extension is there and long enough; otherwise the value set before
// stays: -1, or for unix_time in level 2 the time from the header. This is why it must run after
// the level's own branch.
void take_unix_extensions(LevelMember* m) {
    if (const ReadExtension* mode = find_extension(*m, 0x50); mode != nullptr && mode->data.size() >= 2)
        m->unix_mode = (int64_t)le(mode->data, 0, 2);
    if (const ReadExtension* ids = find_extension(*m, 0x51); ids != nullptr && ids->data.size() >= 4) {
        // The group comes before the user here, the reverse of the level-0 area.
        m->unix_gid = (int64_t)le(ids->data, 0, 2);
        m->unix_uid = (int64_t)le(ids->data, 2, 2);
    }
    if (const ReadExtension* time = find_extension(*m, 0x54); time != nullptr && time->data.size() >= 4)
        m->unix_time = (int64_t)le(time->data, 0, 4);
}

std::string slashes(std::string text) {
    for (char& c : text) {
        if (c == '\\' || c == '\xFF') c = '/';
    }
    return text;
}

void assemble_path(LevelMember* m) {
    const ReadExtension* name = find_extension(*m, 0x01);
    const ReadExtension* directory = find_extension(*m, 0x02);
    std::string path;
    if (directory != nullptr) {
        path.assign(directory->data.begin(), directory->data.end());
        // The stored directory may lack its last separator, and without one the name would run
        // into it: "a", 0xFF, "b" and the name "c" must give "a/b/c".
        if (!path.empty() && path.back() != '\xFF') path += '\xFF';
    }
    if (name != nullptr) path.append(name->data.begin(), name->data.end());
    else path += m->base_name;
    m->path = slashes(path);
}

// One header at at; false at the end marker or on a fault.
bool read_member(const Bytes& b, size_t at, LevelMember* m, std::string* fault) {
    m->header_at = at;
    // The fields common to the levels end with offset 21, so this one check covers the reads up to
    // the branch on the level.
    if (at + 22 > b.size()) {
        *fault = "header cut short" + where(at);
        return false;
    }
    m->level = b[at + 20];
    m->method.assign(b.begin() + (long)at + 2, b.begin() + (long)at + 7);
    m->attribute = b[at + 19];
    m->stamp_or_time = (uint32_t)le(b, at + 15, 4);
    uint64_t size_field = le(b, at + 7, 4);
    m->original_size = le(b, at + 11, 4);
    if (m->level == 0 || m->level == 1) {
        // h leaves out the size byte and the checksum byte before it, hence the + 2 for the end of
        // the base header.
        size_t h = b[at];
        size_t n = b[at + 21];
        size_t base_end = at + h + 2;
        if (base_end > b.size()) {
            *fault = "header cut short" + where(at);
            return false;
        }
        unsigned sum = 0;
        // The checksum is the sum of the bytes from offset 2 to the end of the base header, modulo
        // 256: a sum of 0x1234 is stored as 0x34.
        for (size_t i = at + 2; i < base_end; ++i) sum += b[i];
        if ((uint8_t)sum != b[at + 1]) {
            *fault = "base header checksum wrong" + where(at);
            return false;
        }
        m->base_name.assign(b.begin() + (long)at + 22, b.begin() + (long)(at + 22 + n));
        m->crc = (uint16_t)le(b, at + 22 + n, 2);
        m->system_id = (char)b[at + 24 + n];
        if (m->level == 0) {
            // What this program writes: the CRC and a whole 'U' area, r = 34.
            if (h != n + 34 || b[at + 24 + n] != 'U') {
                *fault = "level-0 header is not the form with CRC and 'U' area" + where(at);
                return false;
            }
            // The time is read as signed, so a stamp before 1970 comes out negative. The last
            // field, the group at 34 + n, ends at 36 + n, which is exactly h + 2.
            m->unix_time = (int32_t)le(b, at + 26 + n, 4);
            m->unix_mode = (int64_t)le(b, at + 30 + n, 2);
            m->unix_uid = (int64_t)le(b, at + 32 + n, 2);
            m->unix_gid = (int64_t)le(b, at + 34 + n, 2);
            m->header_length = h + 2;
            m->packed_size = size_field;
            m->path = slashes(m->base_name);
        } else {
            // A size of n + 25 puts the end at offset 27 + n, right after the two-byte size of the
            // first extension at 25 + n.
            if (h != n + 25) {
                *fault = "level-1 base header has bytes beyond its fields" + where(at);
                return false;
            }
            // The extensions follow the base header, each announced by the size before it.
            size_t end = base_end;
            // Level 1 stores no total for its extensions, so this first pass only follows the
            // sizes to find the end; read_chain then collects them with that end as its limit.
            for (size_t next = (size_t)le(b, at + 25 + n, 2); next != 0; next = (size_t)le(b, end - 2, 2)) {
                if (next < 3 || end + next > b.size()) {
                    *fault = "level-1 extension cut short or below 3 bytes" + where(at);
                    return false;
                }
                end += next;
            }
            if (!read_chain(b, at + 25 + n, end, m, fault)) return false;
            // The size field of level 1 counts extensions and data together: 120 with 20 bytes of
            // extensions leaves 100 bytes of data.
            uint64_t extension_bytes = end - base_end;
            if (size_field < extension_bytes) {
                *fault = "level-1 skip size below its extensions" + where(at);
                return false;
            }
            m->header_length = end - at;
            m->packed_size = size_field - extension_bytes;
        }
    } else if (m->level == 2) {
        size_t total = (size_t)le(b, at, 2);
        // 26 is the smallest header: 24 bytes of fields and the first size of the chain.
        if (total < 26 || at + total > b.size()) {
            *fault = "level-2 total size out of range" + where(at);
            return false;
        }
        if ((total & 0xFF) == 0) {
            *fault = "level-2 total size with a low byte of 0" + where(at);
            return false;
        }
        m->crc = (uint16_t)le(b, at + 21, 2);
        m->system_id = (char)b[at + 23];
        if (!read_chain(b, at + 24, at + total, m, fault)) return false;
        // The chain ends at the total, or one padding byte before it where the rule asks.
        size_t chain_end = m->extensions.empty() ? at + 26
                                                 : m->extensions.back().at + m->extensions.back().data.size() + 3;
        // One spare byte is accepted only if the total without it would have a low byte of 0: a
        // chain ending at 512 is padded to 513, while a total of 300 with a spare byte is a fault.
        size_t slack = at + total - chain_end;
        if (slack > 1 || (slack == 1 && ((total - 1) & 0xFF) != 0)) {
            *fault = "level-2 header has bytes after its chain that no padding rule asks for" + where(at);
            return false;
        }
        const ReadExtension* crc = find_extension(*m, 0x00);
        if (crc == nullptr || crc->data.size() < 2) {
            *fault = "level-2 header without a header CRC" + where(at);
            return false;
        }
        // The CRC can be checked only after the chain is read, as its place comes from there: at
        // is the type byte, so the value starts at at + 1. The range runs to the total and so
        // includes a padding byte.
        if (crc_with_hole(b, at, at + total, crc->at + 1) != le(crc->data, 0, 2)) {
            *fault = "level-2 header CRC wrong" + where(at);
            return false;
        }
        m->header_length = total;
        m->packed_size = size_field;
        m->unix_time = m->stamp_or_time;
    } else {
        *fault = "unknown header level" + where(at);
        return false;
    }
    // The 64-bit sizes replace those of the header, and must do so before the end of the data is
    // worked out below.
    if (const ReadExtension* sizes = find_extension(*m, 0x42); sizes != nullptr && sizes->data.size() >= 16) {
        m->packed_size = le(sizes->data, 0, 8);
        m->original_size = le(sizes->data, 8, 8);
    }
    // Level 0 has no extensions and has already set its path and Unix fields.
    if (m->level != 0) {
        take_unix_extensions(m);
        assemble_path(m);
    }
    m->data_at = at + m->header_length;
    if (m->data_at + m->packed_size > b.size()) {
        *fault = "member data cut short" + where(at);
        return false;
    }
    m->data.assign(b.begin() + (long)m->data_at, b.begin() + (long)(m->data_at + m->packed_size));
    return true;
}

}  // namespace

// An empty archive gives the fault "no end marker"; a single 0 byte is a sound archive without
// members.
LevelArchive read_level_archive(const Bytes& archive) {
    LevelArchive out;
    size_t at = 0;
    for (;;) {
        if (at >= archive.size()) {
            out.fault = "no end marker";
            return out;
        }
        // A careful writer never starts a header with 0 (the padding rule of level 2).
        if (archive[at] == 0) {
            if (at + 1 != archive.size()) out.fault = "bytes after the end marker";
            return out;
        }
        LevelMember member;
        if (!read_member(archive, at, &member, &out.fault)) return out;
        at = member.data_at + member.packed_size;
        out.members.push_back(std::move(member));
    }
}

// With several extensions of one type the first in the chain wins. The pointer leads into the
// member's own vector and lasts only as long as that stays unchanged.
const ReadExtension* find_extension(const LevelMember& member, uint8_t type) {
    for (const ReadExtension& e : member.extensions) {
        if (e.type == type) return &e;
    }
    return nullptr;
}

}  // namespace testing_support
