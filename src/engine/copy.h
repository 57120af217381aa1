// The byte source of the encoder, the byte sink of the decoders, chunked stream copies
// and the entry points for stored members.
#pragma once
#include <cstdint>
#include <cstdio>

constexpr int COPY_CHUNK = 16384;

extern int32_t source_count;  // bytes delivered in archived form (after line-end conversion)
extern int16_t pending_lf;    // 1 while get_source_byte owes an LF after the CR it delivered

// One signature for every extraction method: archive at the member's data, output stream,
// original size, member name; the result is the CRC of the produced data.
typedef uint16_t (*MeltFunction)(FILE* archive, FILE* output, int32_t original_size, const char* name);

// Installs the encoder's source. The source is read ahead in blocks: after the member the
// stream stands somewhere past the last byte delivered (callers rewind it before reuse).
void set_source_stream(FILE* source);
void set_decoded_output(FILE* output);
int get_source_byte();  // 0..255, or -1 at the end of the source
// The block form of get_source_byte for the encoder's fast path: delivers up to max bytes
// (fewer only at the end of the source) with the same conversion, CRC and count; returns
// the number delivered, 0 at the end.
int32_t read_source_block(uint8_t* destination, int32_t max);
void put_decoded_byte(uint8_t byte);
// The same for a block of decoded bytes: folded into running_crc in order, then written
// (text mode drops CR and 0x1A bytes from what is written).
void put_decoded_block(const uint8_t* bytes, int32_t length);

void copy_bytes(FILE* in, FILE* out, int32_t count, int with_crc);
void copy_raw(FILE* in, FILE* out, int32_t count);
void copy_adding_cr(FILE* in, FILE* out, int32_t count);
void copy_dropping_cr(FILE* in, FILE* out, int32_t count);

// Copies size bytes of source as a stored member. A source that fails or ends before
// them stops the copy with *source_short set: the member is incomplete and its caller
// refuses the file (see ferror for which of the two it was).
uint16_t store_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                      bool* source_short);
uint16_t melt_stored(FILE* archive, FILE* output, int32_t original_size, const char* name);
uint16_t melt_stored_unchecked(FILE* archive, FILE* output, int32_t original_size, const char* name);

// The COPY_CHUNK-byte buffer shared by the copies (and the rewrite's copy of the temporary
// archive).
uint8_t* copy_buffer();
