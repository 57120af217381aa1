// Member headers: their bytes, checksum, reading and writing.
#pragma once
#include <cstdint>
#include <cstdio>

struct FileStatus;

constexpr int MAX_STORED_NAME = 233;  // the longest name a written header can hold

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
    int32_t mtime;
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
// Encodes and writes header; returns the number of bytes written (n + 24). A stored name
// over MAX_STORED_NAME bytes, or a write that falls short, ends the run.
int write_header(FILE* stream, const EntryHeader* header);
// The name as write_header stores it (drive prefix dropped); its length decides whether
// the header can be written at all (at most MAX_STORED_NAME bytes).
const char* stored_name_of(const char* name);
bool same_method(const char* method_id, const char* text);  // compares exactly five bytes
