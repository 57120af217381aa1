// Members with level-1 and level-2 headers and their extension headers, written byte by
// byte from the format note for tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

struct Extension {
    uint8_t type;
    std::vector<uint8_t> data;  // without the type byte and the next size
};

struct LevelMemberPlan {
    int level = 2;
    std::string method = "-lh0-";
    std::string base_name;       // level 1: the name in the base header
    std::string name;            // extension 0x01; empty: none
    std::string directory;       // extension 0x02 as stored (0xFF between components); empty: none
    std::vector<uint8_t> data;   // member data as archived
    int64_t original_size = -1;  // -1: data.size()
    int64_t data_size = -1;      // the 32-bit data size field; -1: data.size()
    uint32_t dos_stamp = 0x14CF73CF;  // level 1: 1990-06-15 14:30:30 local
    uint32_t unix_time = 645460230;   // level 2: 1990-06-15 14:30:30 UTC
    uint8_t attribute = 0x20;
    char system_id = 'U';
    int32_t crc = -1;                 // CRC-16 of the original data; -1: of data
    bool header_crc = true;           // extension 0x00 first in the chain
    int header_crc_delta = 0;         // added to the stored header CRC (damage)
    int checksum_delta = 0;           // level 1: added to the base header's checksum
    int32_t skip_delta = 0;           // level 1: added to the skip size (damage)
    std::vector<Extension> extensions;  // after the name and directory, in this order
};

// The header of one member followed by its data. A level-2 header whose total size
// would end in a 0 byte gets the padding byte.
std::vector<uint8_t> level_member_bytes(const LevelMemberPlan& member);
// A stored ("-lh0-") member of the text at the given level, its name in extension 0x01.
LevelMemberPlan level_stored_member(int level, const std::string& name, const std::string& text);

Extension mode_extension(uint16_t mode);                         // 0x50
Extension owner_extension(uint16_t gid, uint16_t uid);           // 0x51
Extension attribute_extension(uint16_t attribute);               // 0x40
Extension unix_time_extension(uint32_t time_value);              // 0x54
Extension windows_times_extension(int64_t last_write_unix, uint32_t hundred_ns = 0);  // 0x41
Extension sizes_extension(uint64_t data_size, uint64_t original_size);  // 0x42

}  // namespace testing_support
