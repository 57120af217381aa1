// Member headers: their bytes, checksum, reading and writing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "format/header_fields.h"

struct FileStatus;

// One size byte counts a written header's bytes after its first two: 20 fixed ones, the
// name, the CRC and the 12 bytes of the 'U' extension, so the name holds 255 - 34 bytes.
constexpr int MAX_STORED_NAME = 221;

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
// The time a file of time file_time would get as a member that holds its time the way
// member does: exact seconds for an exact member, the even second of its stamp otherwise.
int64_t time_as_member(int64_t file_time, const EntryHeader* member);
