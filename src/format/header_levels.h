// The reader's part for headers of levels 1 and 2 and their extension headers; only
// read_header calls it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct EntryHeader;

constexpr int LEVEL_OFFSET = 20;  // the level byte of every header form
constexpr int HEADER_START_BYTES = LEVEL_OFFSET + 2;  // read before the level is known

extern const char DAMAGED_HEADER[];
extern const char CHECKSUM_ERROR[];

// fread of header bytes. A failed read ends the run naming the archive: what lies behind
// it is unknown, not the archive's end, so taking it for the end would drop members.
size_t read_header_bytes(FILE* stream, uint8_t* bytes, size_t count);

// base: the whole base header of a level-1 header (its size byte + 2 bytes), checksum
// already tested; the stream stands after it, at the first extension header.
bool read_level1_header(FILE* stream, const uint8_t* base, EntryHeader* header);
// start: the first HEADER_START_BYTES bytes of a level-2 header; the stream stands after them.
bool read_level2_header(FILE* stream, const uint8_t* start, EntryHeader* header);
// The name transforms and refusals that every level shares, once the name is in place.
void finish_member_name(EntryHeader* header, bool name_fits);
