// Member headers: their bytes, checksum, reading and writing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct FileStatus;

// One size byte counts a written header's bytes after its first two: 20 fixed ones, the
// name, the CRC and the 12 bytes of the 'U' extension, so the name holds 255 - 34 bytes.
constexpr int MAX_STORED_NAME = 221;
// A member path up to the Linux limit, with its NUL; level-2 names may be that long.
constexpr int MEMBER_NAME_SIZE = 4096;

// The refusal of EntryHeader::refusal, reported after the member's name.
inline constexpr char NAME_TOO_LONG_TEXT[] = " - name too long, skipped";

// Letter case of a name as read: as stored, or lowered by the origin's rule from a name
// stored in capitals only (NAME_CASE_UPPER) or in letters of unknown case.
enum : uint8_t { NAME_CASE_EXACT = 0, NAME_CASE_UPPER = 1, NAME_CASE_UNKNOWN = 2 };

struct EntryHeader {
    uint32_t header_length;  // every byte of the header before the data, extensions included
    uint8_t level;           // 0, 1 or 2 (the byte at offset 20)
    char method_id[5];       // "-lh0-", "-lh5-", "-lhd-", ..., not NUL-terminated
    int64_t packed_size;     // data bytes after the header
    int64_t original_size;
    uint32_t dos_stamp;      // levels 0 and 1
    uint16_t attribute;
    char name[MEMBER_NAME_SIZE];  // the path, separators as read; UTF-8 where converted
    uint8_t name_case;            // NAME_CASE_*: whether name has the letters as stored
    uint16_t crc;
    bool crc_present;
    char system_type;      // 'M', 'm', 'U', ... or 0 without extension area
    uint8_t ext_minor;
    int64_t mtime;         // seconds since 1970 UTC
    bool mtime_exact;      // mtime holds whole seconds, not the two-second stamp
    uint16_t unix_mode;
    bool mode_present;     // unix_mode came from the header ('U' area or extension 0x50)
    uint16_t unix_uid;
    uint16_t unix_gid;
    uint64_t windows_mtime;  // last write, 100 ns since 1601 (extension 0x41); 0 without
    // Why the member cannot be extracted although the walk goes on past it (a path past
    // the Linux limit); nullptr for every other member.
    const char* refusal;
};

uint8_t header_checksum(const uint8_t* bytes, int length);
// Reads the next header of any level; false at the end marker, end of file, an unknown
// or a damaged header (after its warning). A level-0 header whose name reaches past it
// counts as unknown; one cut short by the end of the file ends the run. Extension headers
// that are cut, run past their header or make the data size negative are a damaged header.
// A read that fails, here or while the stream was moved past the data before, ends the run
// naming the archive.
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
bool is_directory_method(const char* method_id);             // "-lhd-"
// True when the length bytes begin with a whole level-2 header: its level, a total size
// within them, a sound extension chain and, when it has one, a matching header CRC.
bool is_level2_header(const uint8_t* bytes, size_t length);
