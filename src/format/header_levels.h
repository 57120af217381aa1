// The reader's and the writer's parts for headers of levels 1 and 2 and their extension
// headers (read_header and write_header call them), and the test for a level-2 header at a
// position of a block.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

struct EntryHeader;
struct HeaderWalk;

constexpr int LEVEL_OFFSET = 20;  // the level byte of every header form
constexpr int HEADER_START_BYTES = LEVEL_OFFSET + 2;  // read before the level is known

extern const char DAMAGED_HEADER[];

// base: the whole base header of a level-1 header (its size byte + 2 bytes), checksum
// already tested; the stream stands after it, at the first extension header.
bool read_level1_header(FILE* stream, const uint8_t* base, EntryHeader* header, HeaderWalk* walk);
// start: the first HEADER_START_BYTES bytes of a level-2 header; the stream stands after them.
bool read_level2_header(FILE* stream, const uint8_t* start, EntryHeader* header, HeaderWalk* walk);
// True when the length bytes begin with a whole level-2 header: its level, a total size
// within them, a sound extension chain and, when it has one, a matching header CRC.
bool is_level2_header(const uint8_t* bytes, size_t length);
// The CRC of the length header bytes, computed with the two bytes at crc_at taken as 0.
uint16_t header_crc(const uint8_t* bytes, size_t length, size_t crc_at);
// Encodes and writes a header of level 1 or 2 (header->level); see write_header.
int write_extended_header(FILE* stream, const EntryHeader* header);
