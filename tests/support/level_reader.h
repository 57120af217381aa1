// Reading archives of every header level back in the tests, from the format note alone and
// independently of the program's reader, and checking each header against the rules a
// writer keeps: level-0 checksum and shape, level-1 checksum and skip size, level-2 header
// CRC and padding byte, sound extension chains.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

struct ReadExtension {
    uint8_t type;
    size_t at;   // offset of its type byte in the archive
    Bytes data;  // without type and next size
};

struct LevelMember {
    size_t header_at;
    size_t header_length;   // every header byte before the data, extensions included
    int level;
    std::string method;
    uint64_t packed_size;   // after extension 0x42, when there is one
    uint64_t original_size;
    uint32_t stamp_or_time; // offset 15: DOS stamp (levels 0, 1) or Unix time (level 2)
    uint8_t attribute;      // offset 19
    std::string base_name;  // levels 0 and 1: as stored
    uint16_t crc;
    char system_id;
    std::vector<ReadExtension> extensions;  // levels 1 and 2, in chain order
    std::string path;       // directory (0xFF as "/"), then the name; "\\" as "/"
    size_t data_at;
    Bytes data;
    // Level 0 'U' area or extensions 0x50, 0x51, 0x54; -1 when absent.
    int64_t unix_mode = -1, unix_uid = -1, unix_gid = -1, unix_time = -1;
};

struct LevelArchive {
    std::vector<LevelMember> members;
    // The first rule broken, with the member's offset; empty when every header, its data
    // and the end marker are as a careful writer leaves them.
    std::string fault;
};

LevelArchive read_level_archive(const Bytes& archive);
// The extension of a type, or nullptr.
const ReadExtension* find_extension(const LevelMember& member, uint8_t type);

}  // namespace testing_support
