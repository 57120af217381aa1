// Member headers: their bytes, checksum, reading and writing.
#pragma once
#include <cstdint>
#include <cstdio>

struct FileStatus;

// One size byte counts a written header's bytes after its first two: 20 fixed ones, the
// name, the CRC and the 12 bytes of the 'U' extension, so the name holds 255 - 34 bytes.
constexpr int MAX_STORED_NAME = 221;

struct EntryHeader {
    uint8_t header_size;   // H: header bytes after the first two
    char method_id[5];     // "-lh0-", "-lh1-", "-lz4-", "-lz5-", not NUL-terminated
    int32_t packed_size;
    int32_t original_size;
    uint32_t dos_stamp;
    uint16_t attribute;
    char name[256];
    uint16_t crc;
    bool crc_present;
    char system_type;      // 'M', 'm', 'U', ... or 0 without extension area
    uint8_t ext_minor;
    int64_t mtime;         // seconds since 1970 UTC
    bool mtime_exact;      // mtime came from a 'U' time field, not from the two-second stamp
    bool mode_present;     // unix_mode came from a 'U' extension
    uint16_t unix_mode;
    uint16_t unix_uid;
    uint16_t unix_gid;
};

uint8_t header_checksum(const uint8_t* bytes, int length);
// Reads the next header; false at the end marker, end of file or an unknown header
// (after its warning). A header whose name reaches past it or whose data size is negative
// counts as unknown; a header cut short by the end of the file ends the run.
bool read_header(FILE* stream, EntryHeader* header);
// Fills header for the file path from its status (a new member, method "-lh1-").
void build_header(const char* path, const FileStatus* status, EntryHeader* header);
// Encodes and writes header with its CRC and a 'U' extension (time, mode, owner, group);
// returns the number of bytes written (n + 36). A stored name over MAX_STORED_NAME bytes,
// or a write that falls short, ends the run.
int write_header(FILE* stream, const EntryHeader* header);
// The name as write_header stores it (drive prefix dropped); its length decides whether
// the header can be written at all (at most MAX_STORED_NAME bytes).
const char* stored_name_of(const char* name);
bool same_method(const char* method_id, const char* text);  // compares exactly five bytes
// The time a file of time file_time would get as a member that holds its time the way
// member does: exact seconds for an exact member, the even second of its stamp otherwise.
int64_t time_as_member(int64_t file_time, const EntryHeader* member);
