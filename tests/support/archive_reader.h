// Reading archives back in the tests, independently of the program's own reader: the
// headers this system writes (level 0 with a 'U' extension), member by member.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

using Bytes = std::vector<uint8_t>;

struct ArchiveMember {
    size_t header_at;       // offset of the header-size byte
    int header_size;        // that byte: the header's length after the size and checksum
    uint8_t checksum;       // as stored
    std::string method;
    int32_t packed_size;
    int32_t original_size;
    uint32_t dos_stamp;
    uint16_t attribute;
    std::string name;       // as stored
    bool has_crc;           // room for a CRC after the name
    uint16_t crc;           // 0 without one
    char system_type;       // after the CRC; 0 without an extension area
    int32_t unix_time;      // the fields of a whole 'U' extension; 0 without one
    uint16_t unix_mode;
    uint16_t unix_uid;
    uint16_t unix_gid;
    size_t data_at;         // first data byte
    Bytes data;             // as archived
};

struct ArchiveRead {
    std::vector<ArchiveMember> members;  // every whole member before the reading stopped
    bool well_formed = false;            // every header and its data present, then the end marker
    size_t end = 0;                      // offset just after the end marker
    // What is wrong with it as an archive the program writes: a header with a wrong
    // checksum, or with neither a CRC and a 'U' extension (what the program writes) nor a
    // CRC alone (what tests craft as old members), data cut short, a stored member with
    // two sizes, no end marker, bytes after it. Empty when sound.
    std::string fault;
};

// Reads the archive from offset start (behind a self-extracting prefix, for example).
ArchiveRead read_archive(const Bytes& bytes, size_t start = 0);
std::vector<std::string> member_names(const ArchiveRead& archive);
std::vector<std::string> member_names(const Bytes& archive);

}  // namespace testing_support
