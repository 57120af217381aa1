// The commands' side of the engine: its coders over the program's streams, with the
// progress display, the line-end conversion of the setting text_mode, and the failure
// messages that end the run (read_failure and write_failure name the files registered
// with NamedFiles). Each thread that codes gets its own coder records.
#pragma once
#include <cstdint>
#include <cstdio>

#include "engine/pemrix_engine.h"

// A stream as the engine's byte source; the error code of a failed read is kept. A read
// after which the stream reports an error fails whole, even with bytes: a later read may
// succeed again, which would leave a hole in the data.
struct FileReader {
    FILE* stream;
    int error_code;
    int64_t left;  // the bytes it may still read; below 0 no limit
};
pemrix::ByteSource file_byte_source(FileReader* reader);
// How the engine starts its threads here: with the interrupting signals blocked.
pemrix::ThreadLauncher engine_thread_launcher();

// One member's data in the archive, the stream positioned at its first byte.
struct MemberData {
    FILE* archive;
    int64_t packed_size;
    int64_t original_size;
    const char* name;
    bool text_mode;  // the line ends are converted as the data is extracted
};

// damaged: the decoding needed data beyond the member's packed size and stopped there.
// write_cause: the reason the first failed write of the output had, 0 when none failed.
struct MeltResult {
    uint16_t crc;
    bool damaged;
    int write_cause;
};

// One signature for every extraction method. A failed write of the decoded bytes ends the
// decoding and is handed back in the result (the caller reports it, after what it must
// close first); a read error of the archive ends the run.
typedef MeltResult (*MeltFunction)(const MemberData& member, FILE* output);
MeltResult melt_lh1(const MemberData& member, FILE* output);
MeltResult melt_lz5(const MemberData& member, FILE* output);
MeltResult melt_stored(const MemberData& member, FILE* output);            // CRC taken
MeltResult melt_stored_unchecked(const MemberData& member, FILE* output);  // CRC 0
// The same for the "-lh4-" to "-lh7-" method of params; a write failure ends the run too.
MeltResult melt_static_huffman(const pemrix::StaticHuffmanParams* params, const MemberData& member, FILE* output);

// The sizes of one member written: the bytes read (after the line-end conversion) and the
// bytes written.
struct MemberSizes {
    int64_t original;
    int64_t packed;
    int read_error = 0;  // the error code of a failed read of the source; 0 when none failed
};

// The encoders one thread codes new members with, each made when first needed.
struct MemberEncoders {
    pemrix::Lh1EncoderOwner lh1;
    pemrix::StaticHuffmanEncoderOwner static_huffman;
};
// Codes the request's source in method_id ("-lh1-", or "-lh4-" to "-lh7-" at effort, 1 to
// 9) with an encoder of coders; false, with nothing coded, when there is no memory for it.
bool encode_in_method(MemberEncoders* coders, const char* method_id, int effort, const pemrix::EncodeRequest& request,
                      pemrix::CodecResult* result);
// The encoders of the calling thread, kept for every member it codes (encode_member's too).
MemberEncoders* encoders_of_thread();

// Compresses the source to its end into output in method_id, the method of new members
// ("-lh1-", or "-lh4-" to "-lh7-" at the effort of the settings), a CR added before every
// LF with text_mode. size (greater than 0) scales the progress display. A source that yields no
// byte writes nothing (both sizes 0, result 0). A failed read ends the coding like the end
// of the source; its error code in sizes->read_error tells the caller, which refuses the
// file. A failed write ends the run.
uint16_t encode_member(FILE* source, FILE* output, const char* method_id, int64_t size, MemberSizes* sizes,
                       const char* name, int64_t read_limit, bool text_mode);
// Copies size bytes of source as a stored member, as store_member does (with text_mode for
// the setting), for any size; a short source's read error, 0 when it only ended, in
// sizes->read_error.
uint16_t store_file(FILE* source, FILE* output, int64_t size, MemberSizes* sizes, bool* source_short, bool text_mode);

// Compresses the source to its end into output as "-lh1-" (line ends as the setting
// text_mode says). size (greater than 0) scales the progress
// display; *original gets the bytes read after the line-end conversion, *packed the bytes
// written. A source that yields no byte at all writes nothing: both sizes are 0 and the
// result is 0, so the caller stores the file instead. A failed read of the source ends the
// coding like the end of the source; the stream's error state tells the caller, which
// refuses the file.
// With read_limit at 0 or above, no more than that many bytes of the source are read.
uint16_t freeze_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                       const char* name, int64_t read_limit = -1);
// Copies size bytes of source as a stored member ("-lh0-" data; a CR added before every LF
// in text mode). A source that fails or ends before them stops the copy with *source_short
// set: the member is incomplete and its caller refuses the file (see ferror for which of
// the two it was).
uint16_t store_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                      bool* source_short);
// Copies count bytes unchanged.
void copy_raw(FILE* in, FILE* out, int64_t count);
// Copies count bytes of in from its byte offset on to out's position, unchanged and in large
// blocks: in the kernel where the file systems allow it, else through a buffer. A read or
// write that fails ends the run naming the registered files (NamedFiles); in's position is
// left anywhere.
void copy_archive_part(FILE* in, int64_t offset, FILE* out, int64_t count);
