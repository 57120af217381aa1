/*
 * Turns member plans into archive bytes: a header for each member, its data straight behind it,
 * and a closing zero byte if asked for. Values from a plan are written without being checked
 * against each other, so a test can describe a damaged or contradictory member. Only the header
 * length, the checksum and sizes left negative are worked out here; the CRC must already be in the
 * plan, as stored_member arranges.
 */
#include "archive_builder.h"

namespace testing_support {

// Works bit by bit, lowest bit first, from a start value of 0: no data gives 0, the single byte 1
// gives 0xC0C1.
uint16_t crc16(const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
        crc ^= b;
        for (int i = 0; i < 8; ++i) crc = (crc & 1) ? (uint16_t)((crc >> 1) ^ 0xA001) : (uint16_t)(crc >> 1);
    }
    return crc;
}

static void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back((uint8_t)(value >> (8 * i)));
}

std::vector<uint8_t> member_bytes(const MemberPlan& member) {
    // Room for the length and checksum, known only once the rest is written.
    std::vector<uint8_t> h = {0, 0};
    for (int i = 0; i < 5; ++i) h.push_back(i < (int)member.method.size() ? (uint8_t)member.method[i] : ' ');
    put_le(h, (uint32_t)(member.packed_size >= 0 ? member.packed_size : (int32_t)member.data.size()), 4);
    put_le(h, (uint32_t)(member.original_size >= 0 ? member.original_size : (int32_t)member.data.size()), 4);
    put_le(h, member.dos_stamp, 4);
    put_le(h, member.attribute, 2);
    h.push_back((uint8_t)member.name.size());
    h.insert(h.end(), member.name.begin(), member.name.end());
    if (member.with_crc) put_le(h, member.crc, 2);
    if (member.system_type != 0) {
        h.push_back((uint8_t)member.system_type);
        h.push_back(member.ext_minor);
        h.insert(h.end(), member.extension.begin(), member.extension.end());
    }
    // The length leaves out these first two bytes: a default plan named a.txt gives 22 + 5 = 27.
    h[0] = (uint8_t)(h.size() - 2);
    unsigned sum = 0;
    for (size_t i = 2; i < h.size(); ++i) sum += h[i];
    h[1] = (uint8_t)(sum + member.checksum_delta);
    h.insert(h.end(), member.data.begin(), member.data.end());
    return h;
}

std::vector<uint8_t> archive_bytes(const std::vector<MemberPlan>& members, bool end_marker) {
    std::vector<uint8_t> out;
    for (const auto& m : members) {
        auto bytes = member_bytes(m);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    if (end_marker) out.push_back(0);
    return out;
}

MemberPlan stored_member(const std::string& name, const std::string& text) {
    MemberPlan m;
    m.name = name;
    m.data.assign(text.begin(), text.end());
    m.crc = crc16(m.data);
    return m;
}

std::vector<uint8_t> unix_extension(int32_t time_value, uint16_t mode, uint16_t uid, uint16_t gid) {
    std::vector<uint8_t> out;
    put_le(out, (uint32_t)time_value, 4);
    put_le(out, mode, 2);
    put_le(out, uid, 2);
    put_le(out, gid, 2);
    return out;
}

std::vector<uint8_t> self_extracting(const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> file(300, 0x90);
    file[0] = 'M';
    file[1] = 'Z';
    file.insert(file.end(), archive.begin(), archive.end());
    return file;
}

}  // namespace testing_support
