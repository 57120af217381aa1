/*
 * Walks an archive held in memory from a given offset, one header and its data at a time, until
 * the end marker or a place where the next member cannot be delimited. A fault that leaves the
 * member's extent known, such as a wrong checksum, is noted and the walk goes on; a short header
 * or short data stops it. The first fault found is the one kept, so well_formed can be true while
 * fault is not empty.
 */
#include "archive_reader.h"

namespace testing_support {

// Least significant byte first: the bytes 34 12 give 0x1234. There is no bounds check here, so the
// caller must have established that at + count lies within bytes.
static uint32_t get_le(const Bytes& bytes, size_t at, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[at + (size_t)i];
    return value;
}

// The first fault of a member that is whole, or "".
static std::string member_fault(const Bytes& bytes, const ArchiveMember& m) {
    unsigned sum = 0;
    for (size_t i = m.header_at + 2; i < m.data_at; ++i) sum += bytes[i];
    if ((uint8_t)sum != m.checksum) return "header checksum wrong";
    // What the header holds besides the name: 20 fixed bytes, 22 with a CRC, and 34 with the 12
    // bytes of a whole 'U' extension.
    int r = m.header_size - (int)m.name.size();
    bool unix_shape = r == 34 && m.system_type == 'U';
    if (r != 22 && !unix_shape) return "header neither with a CRC and a 'U' extension nor with a CRC alone";
    if (m.method == "-lh0-" && m.packed_size != m.original_size) return "stored member with two sizes";
    return "";
}

ArchiveRead read_archive(const Bytes& bytes, size_t start) {
    ArchiveRead archive;
    size_t at = start;
    for (int index = 0;; ++index) {
        std::string where = "member " + std::to_string(index) + " at " + std::to_string(at) + ": ";
        if (at >= bytes.size()) {
            if (archive.fault.empty()) archive.fault = "no end marker";
            return archive;
        }
        int size = bytes[at];
        if (size == 0) {
            archive.well_formed = true;
            archive.end = at + 1;
            if (archive.fault.empty() && archive.end != bytes.size()) archive.fault = "bytes after the end marker";
            return archive;
        }
        // The order of the tests matters: the name length is read only once the header is known to
        // lie inside bytes. With size 25 a name can take at most 5 bytes, and then no room is left
        // for a CRC.
        if (size < 22 || at + 2 + (size_t)size > bytes.size() || bytes[at + 21] > size - 20) {
            if (archive.fault.empty()) archive.fault = where + "header cut short";
            return archive;
        }
        ArchiveMember m;
        m.header_at = at;
        m.header_size = size;
        m.checksum = bytes[at + 1];
        m.method.assign(bytes.begin() + (long)at + 2, bytes.begin() + (long)at + 7);
        m.packed_size = (int32_t)get_le(bytes, at + 7, 4);
        m.original_size = (int32_t)get_le(bytes, at + 11, 4);
        m.dos_stamp = get_le(bytes, at + 15, 4);
        m.attribute = (uint16_t)get_le(bytes, at + 19, 2);
        size_t name_length = bytes[at + 21];
        m.name.assign(bytes.begin() + (long)at + 22, bytes.begin() + (long)(at + 22 + name_length));
        m.has_crc = 22 + name_length <= (size_t)size;
        m.crc = m.has_crc ? (uint16_t)get_le(bytes, at + 22 + name_length, 2) : 0;
        size_t r = (size_t)size - name_length;
        m.system_type = r >= 24 ? (char)bytes[at + 24 + name_length] : 0;
        // 34 is exactly enough: the gid's two bytes then end where the data begins.
        bool whole_unix = m.system_type == 'U' && r >= 34;
        m.unix_time = whole_unix ? (int32_t)get_le(bytes, at + 26 + name_length, 4) : 0;
        m.unix_mode = whole_unix ? (uint16_t)get_le(bytes, at + 30 + name_length, 2) : 0;
        m.unix_uid = whole_unix ? (uint16_t)get_le(bytes, at + 32 + name_length, 2) : 0;
        m.unix_gid = whole_unix ? (uint16_t)get_le(bytes, at + 34 + name_length, 2) : 0;
        m.data_at = at + 2 + (size_t)size;
        // A stored size of 0x80000000 or more turns negative as int32_t and is refused here,
        // before the cast to size_t would make it huge.
        if (m.packed_size < 0 || m.data_at + (size_t)m.packed_size > bytes.size()) {
            if (archive.fault.empty()) archive.fault = where + "data past the end";
            return archive;
        }
        m.data.assign(bytes.begin() + (long)m.data_at, bytes.begin() + (long)(m.data_at + (size_t)m.packed_size));
        if (archive.fault.empty()) {
            std::string fault = member_fault(bytes, m);
            if (!fault.empty()) archive.fault = where + fault;
        }
        at = m.data_at + (size_t)m.packed_size;
        archive.members.push_back(std::move(m));
    }
}

std::vector<std::string> member_names(const ArchiveRead& archive) {
    std::vector<std::string> names;
    for (const ArchiveMember& m : archive.members) names.push_back(m.name);
    return names;
}

std::vector<std::string> member_names(const Bytes& archive) {
    return member_names(read_archive(archive));
}

}  // namespace testing_support
