// The Pemrix engine as a library: what a second program includes to compress "-lh1-" and
// "-lh4-" to "-lh7-" data and to decode "-lh1-", "-lz5-", "-lh4-" to "-lh7-" and stored
// member data. It links
// libpemrix_engine (pkg-config pemrix-engine, or find_package(PemrixEngine) in CMake).
//
// Every name is in namespace pemrix, or starts with PEMRIX_ for the macros; this header
// includes only standard headers.
//
// Coders are opaque handles made and freed by the library (..._new returns null when there
// is no memory for one; ..._free takes null too), or held by the owners below. A coder keeps
// the whole state of one member and starts afresh at every call: make one per thread and
// reuse it for every member. Bytes come from a ByteSource and go to a ByteSink, progress is
// reported to a ProgressObserver, and every failure comes back in CodecResult::status; the
// engine never prints, exits, throws, touches a file or starts a thread by itself.
//
// Threads: the engine has no state of its own, so different coders may be used on
// different threads at the same time; one coder is used by one call at a time. The
// callbacks of a request are called on the calling thread, except that lh1_encode with
// threads >= 2 and a launcher may call the sink from the thread it started (never two
// calls at once, and the last has returned when lh1_encode returns). static_huffman_encode
// calls every callback on the calling thread; its launched threads only code chunks.
//
//   lh1_encode(Lh1Encoder*, EncodeRequest)         source to its end -> "-lh1-" data
//   lh1_decode(Lh1Decoder*, DecodeRequest)         "-lh1-" data -> original bytes
//   lz5_decode(Lz5Decoder*, DecodeRequest)         "-lz5-" data -> original bytes
//   static_huffman_decode(StaticHuffmanDecoder*, static_huffman_params("-lh5-"),
//                         DecodeRequest)           "-lh4-" to "-lh7-" data -> original bytes
//   static_huffman_encode(StaticHuffmanEncoder*, static_huffman_params("-lh7-"), effort,
//                         EncodeRequest)           source -> "-lh4-" to "-lh7-" data, or chunk
//                                                  by chunk: static_huffman_encode_chunk and
//                                                  a BitJoiner
//   stored_copy(StoredCopy*, CopyRequest)          "-lh0-"/"-lz4-" data, either way
//   crc_fold(crc, bytes, length)                   the members' CRC-16
// and beside each coder's streaming call a whole-buffer one (..._buffer).
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#define PEMRIX_ENGINE_VERSION_MAJOR 1
#define PEMRIX_ENGINE_VERSION_MINOR 0
#define PEMRIX_ENGINE_VERSION_PATCH 0
// MAJOR * 10000 + MINOR * 100 + PATCH; the major version is the shared library's soname.
#define PEMRIX_ENGINE_VERSION                                                              \
    (PEMRIX_ENGINE_VERSION_MAJOR * 10000 + PEMRIX_ENGINE_VERSION_MINOR * 100 + PEMRIX_ENGINE_VERSION_PATCH)
#define PEMRIX_ENGINE_VERSION_STRING "1.0.0"

#define PEMRIX_ENGINE_API __attribute__((visibility("default")))

namespace pemrix {

// The version of the library linked (PEMRIX_ENGINE_VERSION and its string when it was built).
PEMRIX_ENGINE_API int engine_version();
PEMRIX_ENGINE_API const char* engine_version_string();

enum CodecStatus : int {
    CODEC_OK = 0,
    CODEC_READ_ERROR = 1,   // the source failed (its errno is left as the failing call set it)
    CODEC_WRITE_ERROR = 2,  // the sink failed
    CODEC_DAMAGED = 3,      // the coded data is inconsistent or needs input past its end
    CODEC_OUTPUT_FULL = 4   // a whole-buffer call's output did not fit in its room
};

// A short English name of a status ("ok", "read error", ...); "unknown status" for any other.
PEMRIX_ENGINE_API const char* codec_status_name(CodecStatus status);

// read: up to count bytes into buffer; returns the number delivered (0 at the end), or -1
// on a read error.
struct ByteSource {
    void* context;
    long (*read)(void* context, uint8_t* buffer, size_t count);
};

// write: all count bytes or fail; returns 0, or -1 on a write error.
struct ByteSink {
    void* context;
    int (*write)(void* context, const uint8_t* data, size_t count);
};

// step: called now and then with the number of source bytes consumed so far (encoders) or
// of bytes produced so far (decoders). A null step is never called.
struct ProgressObserver {
    void* context;
    void (*step)(void* context, int64_t done);
};

// The caller's way of giving the engine a thread, so that the thread is made as the caller
// wants it (its signal mask, its stack). start runs job(argument) on a new thread and
// returns a handle for join, or null when no thread could be started: the coder then does
// the work on the calling thread. join waits for the thread of handle to end and releases
// it. Neither may throw.
struct ThreadLauncher {
    void* context;
    void* (*start)(void* context, void (*job)(void* argument), void* argument);
    void (*join)(void* context, void* handle);
};

// One member to decode: its packed data (the decoder reads no more than packed_size bytes
// from source), the size it claims, where the bytes go, and how.
struct DecodeRequest {
    ByteSource source;
    int64_t packed_size;
    int64_t original_size;
    ByteSink sink;
    bool text_mode;  // CR and 0x1A bytes are checksummed but not written
    ProgressObserver progress;
};

// One source to encode to its end.
struct EncodeRequest {
    ByteSource source;
    ByteSink sink;
    bool text_mode;  // every LF is coded as CR LF
    ProgressObserver progress;
    int threads = 1;  // threads the coder may run on (1: only the caller's)
    // Where a second thread comes from; without a start every source is coded on the
    // caller's thread whatever threads says.
    ThreadLauncher launcher = {nullptr, nullptr, nullptr};
};

enum LineEnds : int {
    LINE_ENDS_KEPT = 0,
    LINE_ENDS_CR_ADDED = 1,    // storing in text mode: a CR before every LF
    LINE_ENDS_CR_DROPPED = 2,  // extracting in text mode: every CR left out
};

// A stored copy of count bytes.
struct CopyRequest {
    ByteSource source;
    ByteSink sink;
    int64_t count;       // bytes to take from the source; a source that ends sooner fails
    LineEnds line_ends;
    bool with_crc;       // fold the archived form into the CRC (always with CR_DROPPED)
};

// What a coder did: the CRC of the data in archived form, the bytes it took from its
// source and the bytes it produced (after text-mode conversion for an encoder's source;
// before the text-mode dropping for a decoder's output).
struct CodecResult {
    CodecStatus status;
    uint16_t crc;
    int64_t consumed;
    int64_t produced;
};

// The coders (opaque: their layout is the library's own).
struct Lh1Encoder;
struct Lh1Decoder;
struct Lz5Decoder;
struct StaticHuffmanDecoder;
struct StaticHuffmanEncoder;
struct StoredCopy;
struct BitJoiner;  // joins the static-Huffman encoder's chunks (below)
// The constants of one of "-lh4-" to "-lh7-" (read-only, owned by the library).
struct StaticHuffmanParams;

PEMRIX_ENGINE_API Lh1Encoder* lh1_encoder_new();
PEMRIX_ENGINE_API void lh1_encoder_free(Lh1Encoder* coder);
PEMRIX_ENGINE_API Lh1Decoder* lh1_decoder_new();
PEMRIX_ENGINE_API void lh1_decoder_free(Lh1Decoder* coder);
PEMRIX_ENGINE_API Lz5Decoder* lz5_decoder_new();
PEMRIX_ENGINE_API void lz5_decoder_free(Lz5Decoder* coder);
PEMRIX_ENGINE_API StaticHuffmanDecoder* static_huffman_decoder_new();
PEMRIX_ENGINE_API void static_huffman_decoder_free(StaticHuffmanDecoder* coder);
// About 9 MB, and as much again for each further thread of a call with several (taken at
// that call; when there is no memory for them it runs on fewer threads, with the same bytes).
PEMRIX_ENGINE_API StaticHuffmanEncoder* static_huffman_encoder_new();
PEMRIX_ENGINE_API void static_huffman_encoder_free(StaticHuffmanEncoder* coder);
PEMRIX_ENGINE_API StoredCopy* stored_copy_new();
PEMRIX_ENGINE_API void stored_copy_free(StoredCopy* copy);
PEMRIX_ENGINE_API BitJoiner* bit_joiner_new();
PEMRIX_ENGINE_API void bit_joiner_free(BitJoiner* joiner);

// Owners that free their coder: Lh1EncoderOwner coder(lh1_encoder_new());
struct CoderFree {
    void operator()(Lh1Encoder* coder) const { lh1_encoder_free(coder); }
    void operator()(Lh1Decoder* coder) const { lh1_decoder_free(coder); }
    void operator()(Lz5Decoder* coder) const { lz5_decoder_free(coder); }
    void operator()(StaticHuffmanDecoder* coder) const { static_huffman_decoder_free(coder); }
    void operator()(StaticHuffmanEncoder* coder) const { static_huffman_encoder_free(coder); }
    void operator()(StoredCopy* copy) const { stored_copy_free(copy); }
    void operator()(BitJoiner* joiner) const { bit_joiner_free(joiner); }
};
using Lh1EncoderOwner = std::unique_ptr<Lh1Encoder, CoderFree>;
using Lh1DecoderOwner = std::unique_ptr<Lh1Decoder, CoderFree>;
using Lz5DecoderOwner = std::unique_ptr<Lz5Decoder, CoderFree>;
using StaticHuffmanDecoderOwner = std::unique_ptr<StaticHuffmanDecoder, CoderFree>;
using StaticHuffmanEncoderOwner = std::unique_ptr<StaticHuffmanEncoder, CoderFree>;
using StoredCopyOwner = std::unique_ptr<StoredCopy, CoderFree>;
using BitJoinerOwner = std::unique_ptr<BitJoiner, CoderFree>;

// Compresses the source to its end. consumed is the original size (the bytes read, after
// the line-end conversion), produced the packed size, crc that of the bytes read. A source
// that yields no byte at all writes nothing. A read or write error stops the coding and
// comes back as the status; what was written is then of no use.
//
// With request.threads of 2 or more and a launcher, a long source (from 128 KiB on) is coded
// in two stages: this thread reads the source, finds the matches and reports progress, the
// launched one runs the model and calls the sink. The bytes written are the same as on one
// thread, and the same when the launcher cannot start a thread.
PEMRIX_ENGINE_API CodecResult lh1_encode(Lh1Encoder* coder, const EncodeRequest& request);

// Decode one member (see DecodeRequest). CODEC_DAMAGED when the data is inconsistent or
// needs input beyond its packed size (decoding stops a few bytes past it at the latest), so
// a damaged member costs in proportion to its packed size. consumed: packed bytes read;
// produced: bytes decoded. The last match of "-lh1-" and "-lz5-" data is copied whole, so
// they may produce (and write) up to 59 and 17 bytes beyond the original size; the
// static-Huffman decoder never writes more than the original size.
PEMRIX_ENGINE_API CodecResult lh1_decode(Lh1Decoder* coder, const DecodeRequest& request);
PEMRIX_ENGINE_API CodecResult lz5_decode(Lz5Decoder* coder, const DecodeRequest& request);
// The constants of a method id ("-lh4-" to "-lh7-": five bytes, as in the header), or null
// for any other.
PEMRIX_ENGINE_API const StaticHuffmanParams* static_huffman_params(const char* method_id);
PEMRIX_ENGINE_API CodecResult static_huffman_decode(StaticHuffmanDecoder* coder, const StaticHuffmanParams* params,
                                                    const DecodeRequest& request);

// The "-lh4-" to "-lh7-" encoder. A source is cut into chunks of SH_CHUNK_BYTES bytes (of
// the source after the line-end conversion of text mode); each chunk is parsed with the
// window of data before it as history and coded into whole blocks of its own, and the
// member's data is the chunks' bit strings joined in order. So the chunks can be coded on
// any number of threads and the bytes are always the same.
//
// The effort runs from 1 (fastest) to 9 (smallest): 1 and 2 take the first good match, 3 to
// 8 also look one byte further for a longer one and search longer, 9 chooses the cheapest
// sequence of literals and matches by the code lengths it leads to. Values outside are
// taken as the nearest end of the scale.
constexpr int SH_EFFORT_FAST = 1;
constexpr int SH_EFFORT_DEFAULT = 6;
constexpr int SH_EFFORT_BEST = 9;
constexpr int32_t SH_CHUNK_BYTES = 1 << 18;

// Compresses the source to its end (consumed is the original size after the line-end
// conversion, produced the packed size, crc that of the bytes read; an empty source writes
// nothing; a read or write error stops the coding and comes back as the status). With
// request.threads of 2 or more and a launcher, threads - 1 threads are launched for the
// call; they and this one code the chunks as each comes free, up to two chunks a thread
// ahead of the one joined next. The callbacks are all called on this thread.
PEMRIX_ENGINE_API CodecResult static_huffman_encode(StaticHuffmanEncoder* coder, const StaticHuffmanParams* params,
                                                    int effort, const EncodeRequest& request);

// The coded bits of one chunk: bit_count bits, most significant first (the last byte's
// unused low bits are 0); valid until the coder's next call.
struct ChunkBits {
    const uint8_t* bytes;
    int64_t bit_count;
};

// Codes one chunk of length bytes (1 to SH_CHUNK_BYTES; every chunk of a member but its last
// has SH_CHUNK_BYTES). history holds the history_length bytes of the source just before the
// chunk: the last window of them counts; pass all of the source before the chunk when that
// is shorter (none for the first). The bytes depend on nothing else.
PEMRIX_ENGINE_API ChunkBits static_huffman_encode_chunk(StaticHuffmanEncoder* coder,
                                                        const StaticHuffmanParams* params, int effort,
                                                        const uint8_t* history, int64_t history_length,
                                                        const uint8_t* chunk, int32_t length);

// Joins the chunks' bit strings in order, passing whole bytes to a sink. A joiner is a
// handle like the coders (start it for every member); bit_joiner_produced gives the bytes
// passed on so far, after finish_bit_joiner the packed size. Once the sink fails, the
// joiner's calls give CODEC_WRITE_ERROR and later bits are dropped.
PEMRIX_ENGINE_API void start_bit_joiner(BitJoiner* joiner, ByteSink sink);
PEMRIX_ENGINE_API CodecStatus join_chunk_bits(BitJoiner* joiner, const ChunkBits& bits);
// Pads the last byte with 0 bits and passes on the rest.
PEMRIX_ENGINE_API CodecStatus finish_bit_joiner(BitJoiner* joiner);
PEMRIX_ENGINE_API int64_t bit_joiner_produced(const BitJoiner* joiner);

// Copies count bytes. The CRC covers the data in archived form: what is written when CRs
// are added, what is read when they are dropped. consumed counts the bytes read, produced
// the bytes written. A source that ends before count bytes gives CODEC_READ_ERROR.
PEMRIX_ENGINE_API CodecResult stored_copy(StoredCopy* copy, const CopyRequest& request);

// The whole-buffer calls: the input is size bytes at data, the output goes to out, which
// has room for capacity bytes; no text-mode conversion, one thread, no progress. produced
// is the number of bytes put in out.
//
// lh1_encode_buffer gives CODEC_OUTPUT_FULL when the packed data would not fit; with
// capacity equal to size that means the data does not shrink (store it instead).
PEMRIX_ENGINE_API CodecResult lh1_encode_buffer(Lh1Encoder* coder, const uint8_t* data, size_t size, uint8_t* out,
                                                size_t capacity);
// static_huffman_encode_buffer likewise, for the method of params at effort.
PEMRIX_ENGINE_API CodecResult static_huffman_encode_buffer(StaticHuffmanEncoder* coder,
                                                           const StaticHuffmanParams* params, int effort,
                                                           const uint8_t* data, size_t size, uint8_t* out,
                                                           size_t capacity);
// The decoders take capacity as the original size: out receives exactly that many bytes
// when the status is CODEC_OK (what a last match copies beyond it is left out).
PEMRIX_ENGINE_API CodecResult lh1_decode_buffer(Lh1Decoder* coder, const uint8_t* data, size_t size, uint8_t* out,
                                                size_t capacity);
PEMRIX_ENGINE_API CodecResult lz5_decode_buffer(Lz5Decoder* coder, const uint8_t* data, size_t size, uint8_t* out,
                                                size_t capacity);
PEMRIX_ENGINE_API CodecResult static_huffman_decode_buffer(StaticHuffmanDecoder* coder,
                                                           const StaticHuffmanParams* params, const uint8_t* data,
                                                           size_t size, uint8_t* out, size_t capacity);
// Copies all size bytes with their CRC; CODEC_OUTPUT_FULL when capacity is smaller.
PEMRIX_ENGINE_API CodecResult stored_copy_buffer(StoredCopy* copy, const uint8_t* data, size_t size, uint8_t* out,
                                                 size_t capacity);

// The CRC-16 of member data (reflected polynomial 0xA001, initial value 0, no final XOR):
// the register crc after folding length bytes in order.
PEMRIX_ENGINE_API uint16_t crc_fold(uint16_t crc, const uint8_t* bytes, size_t length);

}  // namespace pemrix
