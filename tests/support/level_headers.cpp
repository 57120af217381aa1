/*
 * Builds the bytes of one archive member from a plan, with a level-1 header or a level-2 one, and
 * makes the extension records a plan can carry. The extensions are first gathered into an ordered
 * chain, then appended behind the base header, and the member data follows. Sizes and checksums
 * are filled in afterwards because they depend on the finished bytes; the header CRC comes last
 * since it covers the others. The deltas and size overrides in the plan change just the stored
 * fields, so a test can craft a header that disagrees with its data.
 */
#include "level_headers.h"

#include "archive_builder.h"

namespace testing_support {

using Bytes = std::vector<uint8_t>;

static void put_le(Bytes& out, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

static void set_le16(Bytes& out, size_t at, uint32_t value) {
    out[at] = (uint8_t)value;
    out[at + 1] = (uint8_t)(value >> 8);
}

static Bytes text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// The chain in order: header CRC, name, directory, then the member's own extensions.
static std::vector<Extension> chain_of(const LevelMemberPlan& m) {
    std::vector<Extension> chain;
    // The two zero bytes hold the place of the CRC, which is computed while they are still zero
    // and then written over them.
    if (m.header_crc) chain.push_back({0x00, {0, 0}});
    if (!m.name.empty()) chain.push_back({0x01, text(m.name)});
    if (!m.directory.empty()) chain.push_back({0x02, text(m.directory)});
    chain.insert(chain.end(), m.extensions.begin(), m.extensions.end());
    return chain;
}

// Appends the extensions after the size field at size_at (already in out); returns the
// offset of the header CRC's two bytes, or 0 without one.
static size_t append_chain(Bytes& out, size_t size_at, const std::vector<Extension>& chain) {
    size_t crc_at = 0;
    for (const Extension& e : chain) {
        // Each size field describes the extension that follows it: one type byte, the data, and
        // the two bytes of the next size field. A five-letter name thus gets size 8. The last
        // field stays 0 and ends the chain.
        set_le16(out, size_at, (uint32_t)(e.data.size() + 3));
        out.push_back(e.type);
        if (e.type == 0x00) crc_at = out.size();
        out.insert(out.end(), e.data.begin(), e.data.end());
        size_at = out.size();
        out.push_back(0);
        out.push_back(0);
    }
    return crc_at;
}

static void store_header_crc(Bytes& header, size_t crc_at, int delta) {
    // Offset 0 can stand for "no header CRC" because a header begins with its size, so the CRC's
    // bytes never lie there.
    if (crc_at == 0) return;
    set_le16(header, crc_at, (uint32_t)(crc16(header) + delta));
}

std::vector<uint8_t> level_member_bytes(const LevelMemberPlan& m) {
    // An override changes the header field alone; the bytes appended at the end are m.data in
    // either case.
    uint64_t data_size = m.data_size >= 0 ? (uint64_t)m.data_size : m.data.size();
    uint64_t original = m.original_size >= 0 ? (uint64_t)m.original_size : m.data.size();
    uint16_t crc = (uint16_t)(m.crc >= 0 ? m.crc : crc16(m.data));
    std::vector<Extension> chain = chain_of(m);
    Bytes h;
    if (m.level == 1) {
        uint64_t extension_bytes = 0;
        for (const Extension& e : chain) extension_bytes += e.data.size() + 3;
        h = {0, 0};
        h.insert(h.end(), m.method.begin(), m.method.end());
        // The skip size counts the extensions as well as the data, but not the first size field,
        // which belongs to the base header. A header CRC and a five-letter name add 5 + 8 = 13.
        // The cast through int64_t keeps the sign of a negative delta, so that it subtracts.
        put_le(h, data_size + extension_bytes + (uint64_t)(int64_t)m.skip_delta, 4);  // the skip size
        put_le(h, original, 4);
        put_le(h, m.dos_stamp, 4);
        h.push_back(m.attribute);
        h.push_back(1);
        h.push_back((uint8_t)m.base_name.size());
        h.insert(h.end(), m.base_name.begin(), m.base_name.end());
        put_le(h, crc, 2);
        h.push_back((uint8_t)m.system_id);
        size_t size_at = h.size();
        put_le(h, 0, 2);
        size_t base_length = h.size();
        size_t crc_at = append_chain(h, size_at, chain);
        // The checksum covers the first extension's size, the header CRC everything.
        h[0] = (uint8_t)(base_length - 2);
        unsigned sum = 0;
        // Stops before the chain, so writing the header CRC later does not upset this sum. It has
        // to be stored first, though, because the CRC covers it.
        for (size_t i = 2; i < base_length; ++i) sum += h[i];
        h[1] = (uint8_t)(sum + m.checksum_delta);
        store_header_crc(h, crc_at, m.header_crc_delta);
    } else {
        h = {0, 0};
        h.insert(h.end(), m.method.begin(), m.method.end());
        put_le(h, data_size, 4);
        put_le(h, original, 4);
        put_le(h, m.unix_time, 4);
        h.push_back(0x20);
        h.push_back((uint8_t)m.level);
        put_le(h, crc, 2);
        h.push_back((uint8_t)m.system_id);
        size_t size_at = h.size();
        put_le(h, 0, 2);
        size_t crc_at = append_chain(h, size_at, chain);
        // A total whose low byte is 0 would read as the end marker.
        if ((h.size() & 0xFF) == 0) h.push_back(0);
        // The total is written after any padding and before the CRC, so that both take the padding
        // into account: a header of 256 bytes becomes 257.
        set_le16(h, 0, (uint32_t)h.size());
        store_header_crc(h, crc_at, m.header_crc_delta);
    }
    h.insert(h.end(), m.data.begin(), m.data.end());
    return h;
}

// The sizes and CRC keep their -1 defaults and so follow from the contents. At level 1 the base
// header's name stays empty.
LevelMemberPlan level_stored_member(int level, const std::string& name, const std::string& contents) {
    LevelMemberPlan m;
    m.level = level;
    m.name = name;
    m.data = text(contents);
    return m;
}

Extension mode_extension(uint16_t mode) {
    Bytes data;
    put_le(data, mode, 2);
    return {0x50, data};
}

// The gid is stored before the uid.
Extension owner_extension(uint16_t gid, uint16_t uid) {
    Bytes data;
    put_le(data, gid, 2);
    put_le(data, uid, 2);
    return {0x51, data};
}

Extension attribute_extension(uint16_t attribute) {
    Bytes data;
    put_le(data, attribute, 2);
    return {0x40, data};
}

Extension unix_time_extension(uint32_t time_value) {
    Bytes data;
    put_le(data, time_value, 4);
    return {0x54, data};
}

Extension windows_times_extension(int64_t last_write_unix, uint32_t hundred_ns) {
    // Windows counts 100 ns units from 1601, and 11644473600 is the number of seconds from then to
    // 1970. Unix time 0 gives 116444736000000000.
    uint64_t last_write = (uint64_t)(last_write_unix + 11644473600) * 10000000 + hundred_ns;
    Bytes data;
    put_le(data, last_write - 10000000, 8);  // creation: a second earlier
    put_le(data, last_write, 8);
    put_le(data, last_write + 10000000, 8);  // last access: a second later
    return {0x41, data};
}

Extension sizes_extension(uint64_t data_size, uint64_t original_size) {
    Bytes data;
    put_le(data, data_size, 8);
    put_le(data, original_size, 8);
    return {0x42, data};
}

}  // namespace testing_support
