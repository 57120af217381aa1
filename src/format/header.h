// Member headers: their bytes, checksum, reading and writing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "format/header_fields.h"

struct FileStatus;

// One size byte counts a written header's bytes after its first two: 20 fixed ones, the
// name, the CRC and the 12 bytes of the 'U' extension, so the name holds 255 - 34 bytes.
constexpr int MAX_STORED_NAME = 221;

// A level-1 base header holds a path of at most this many bytes (its size byte counts 25
// more); a longer one goes to the name and directory extensions.
constexpr int MAX_LEVEL1_BASE_NAME = 255 - 25;
// Members larger than this get the 64-bit sizes of extension 0x42 at levels 1 and 2 (the
// margin keeps a level-1 skip size, which counts the extension headers, within 32 bits).
constexpr int64_t WIDE_SIZES_FROM = 0xFFFFFFFFll - 0xFFFF;

// Reads the next header of any level; false at the end marker, end of file, an unknown
// or a damaged header (after its warning). A level-0 header whose name reaches past it
// counts as unknown; one cut short by the end of the file ends the run. Extension headers
// that are cut, run past their header or make the data size negative are a damaged header.
// A read that fails here, or one that failed before the walk (walk->earlier_cause), ends
// the run naming the archive. The caller keeps walk across the headers it reads.
bool read_header(FILE* stream, EntryHeader* header, HeaderWalk* walk);
// Fills header for the file path from its status: a new member in the method and header
// level of the settings; a directory is an "-lhd-" member.
void build_header(const char* path, const FileStatus* status, EntryHeader* header);
// Encodes and writes header in its level, with its CRC and the Unix fields (time, mode,
// owner, group): at level 0 in the 'U' extension area (n + 36 bytes), at levels 1 and 2 in
// extension headers. Returns the number of bytes written; the number depends on the name,
// the level and wide_sizes only, so a header written again after its data has the same
// length. A name the header cannot hold (see stored_path_fits) or a write that falls
// short ends the run.
int write_header(FILE* stream, const EntryHeader* header);
// Whether a header of level holds the path name (in the encoding of stored names, see
// encode_stored_path) and a reader gets it back whole.
bool stored_path_fits(const char* name, int level);
// Levels 1 and 2 read the byte 0xFF in a path as a folder separator: a component holding it
// (in the encoding of stored names) would come back as two.
bool holds_folder_separator_byte(const std::vector<std::string>& components);
// The name as write_header stores it (drive prefix dropped); its length decides whether
// the header can be written at all (at most MAX_STORED_NAME bytes).
const char* stored_name_of(const char* name);
// The time a file of time file_time would get as a member that holds its time the way
// member does: exact seconds for an exact member (the largest value of an unsigned field for
// every later time), the even second of its stamp otherwise.
int64_t time_as_member(int64_t file_time, const EntryHeader* member);
