// The member record and what the readers of every header level share: the checksum, the
// method tests, the reads of header bytes and the last touches to a member's name.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "format/timestamp.h"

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
    bool wide_sizes;         // written with extension 0x42 (levels 1 and 2)
    // Why the member cannot be extracted although the walk goes on past it (a path past
    // the Linux limit); nullptr for every other member.
    const char* refusal;
    // Set when read_header found no header because the archive ends there (its end marker
    // or the end of the file), not because the header there is damaged.
    bool at_archive_end;
};

extern const char CHECKSUM_ERROR[];

uint8_t header_checksum(const uint8_t* bytes, int length);
bool same_method(const char* method_id, const char* text);  // compares exactly five bytes
bool is_directory_method(const char* method_id);             // "-lhd-"

// What a walk over an archive's headers carries from one header to the next: the archive's
// name, which the reading's messages give, and the last stamp conversion.
struct HeaderWalk {
    const char* archive_name;
    StampMemo stamps;
    // The cause of a read that failed before the walk and left the stream failed (the first
    // bytes of a pipe, looked at before the walk): the first header read reports it.
    int earlier_cause;
    explicit HeaderWalk(const char* name, int earlier = 0)
        : archive_name(name != nullptr ? name : ""), earlier_cause(earlier) {}
};

// Ends the run naming the archive with the read's cause.
[[noreturn]] void archive_read_failure(const char* archive_name, int cause);
// fread of header bytes. A failed read ends the run naming the archive: what lies behind
// it is unknown, not the archive's end, so taking it for the end would drop members.
size_t read_header_bytes(FILE* stream, uint8_t* bytes, size_t count, const HeaderWalk& walk);

// A header kept while its member waits its turn, without the unused part of the name's
// buffer (a walk keeps thousands): keep_header appends it to kept, restore_header reads it
// back from where it began and returns the bytes it took.
void keep_header(const EntryHeader& header, std::vector<uint8_t>* kept);
size_t restore_header(const uint8_t* kept, EntryHeader* header);

// The name transforms and refusals that every level shares, once the name is in place.
void finish_member_name(EntryHeader* header, bool name_fits);
