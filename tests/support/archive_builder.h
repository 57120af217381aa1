// Archives crafted byte by byte for tests: member headers of every accepted shape.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct MemberPlan {
    std::string method = "-lh0-";
    std::string name = "a.txt";          // stored exactly as given
    std::vector<uint8_t> data;           // member data as archived
    int32_t original_size = -1;          // -1: data.size()
    int32_t packed_size = -1;            // -1: data.size()
    uint32_t dos_stamp = 0x14CF73CF;     // 1990-06-15 14:30:30
    uint16_t attribute = 0x20;
    bool with_crc = true;                // r = 22 (or more with an extension area)
    uint16_t crc = 0;                    // used when with_crc; see crc16()
    char system_type = 0;                // nonzero: add an extension area (r >= 24)
    uint8_t ext_minor = 0;
    std::vector<uint8_t> extension;      // bytes after type and minor (12 for a full 'U' area)
    int checksum_delta = 0;              // added to the header checksum byte (damage)
};

uint16_t crc16(const std::vector<uint8_t>& data);
// The header bytes of one member, followed by its data.
std::vector<uint8_t> member_bytes(const MemberPlan& member);
// Members one after the other, then the end marker (a single 0) when end_marker is set.
std::vector<uint8_t> archive_bytes(const std::vector<MemberPlan>& members, bool end_marker = true);
// The archive behind 300 bytes of program code ("MZ" and no-operation bytes), as a
// self-extracting archive holds it.
std::vector<uint8_t> self_extracting(const std::vector<uint8_t>& archive);
// A stored member of the text with a correct CRC.
MemberPlan stored_member(const std::string& name, const std::string& text);
// The 12 extension bytes of a 'U' area: time, mode, uid, gid (little-endian).
std::vector<uint8_t> unix_extension(int32_t time_value, uint16_t mode, uint16_t uid = 0, uint16_t gid = 0);

}  // namespace testing_support
