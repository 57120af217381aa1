// The encoder's source: read in blocks, with the line-end conversion of text mode (every LF
// delivered as CR LF), and every byte delivered folded into the CRC and counted.
#pragma once
#include <cstdint>

#include "engine/codec_io.h"

namespace pemrix {

constexpr int SOURCE_BLOCK = 16384;

struct SourceReader {
    ByteSource source;
    bool text_mode;
    bool pending_lf;     // an LF is owed after the CR delivered in its place
    bool ended;          // the source said end (or failed)
    CodecStatus status;  // CODEC_READ_ERROR once the source failed
    uint16_t crc;        // of the bytes delivered
    int64_t count;       // bytes delivered (after the conversion)
    int32_t next;
    int32_t end;
    uint8_t buffer[SOURCE_BLOCK];
};

void start_source_reader(SourceReader& reader, ByteSource source, bool text_mode);
// 0 to 255, or -1 at the end of the source (or after a read error).
int get_source_byte(SourceReader& reader);
// Up to max bytes (fewer only at the end of the source) with the same conversion, CRC and
// count; returns the number delivered, 0 at the end.
int32_t read_source_block(SourceReader& reader, uint8_t* destination, int32_t max);

}  // namespace pemrix
