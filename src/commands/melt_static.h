// Extraction's use of the "-lh4-" to "-lh7-" decoder: the archive stream as its source,
// the output stream as its sink, the progress display as its observer.
#pragma once
#include <cstdint>
#include <cstdio>

struct StaticHuffmanParams;

struct MeltOutcome {
    uint16_t crc;  // of the decoded bytes
    bool damaged;  // the data ended the member early; reported like a CRC failure
};

// Decodes original_size bytes of the member's data (at most packed_size bytes are read).
// A read or write failure ends the run (reading_name, writing_name).
MeltOutcome melt_static_huffman(const StaticHuffmanParams* params, FILE* archive, FILE* output, int64_t packed_size,
                                int64_t original_size, const char* name);
