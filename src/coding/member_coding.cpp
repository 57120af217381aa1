#include "coding/member_coding.h"

#include <cerrno>
#include <memory>

#include "base/messages.h"
#include "base/settings.h"
#include "coding/freeze_ahead.h"
#include "platform/block_copy.h"
#include "platform/host.h"
#include "progress/progress.h"

using pemrix::ByteSink;
using pemrix::ByteSource;
using pemrix::CodecResult;
using pemrix::CoderFree;
using pemrix::LineEnds;

// The block of the copies that do not go through the kernel.
constexpr int64_t PART_BLOCK = 1 << 20;

namespace {

long read_file(void* context, uint8_t* buffer, size_t count) {
    FileReader* reader = static_cast<FileReader*>(context);
    if (reader->left >= 0 && (uint64_t)reader->left < count) count = (size_t)reader->left;
    size_t got = count > 0 ? std::fread(buffer, 1, count, reader->stream) : 0;
    if (std::ferror(reader->stream)) {
        reader->error_code = errno;
        return -1;
    }
    if (reader->left >= 0) reader->left -= (int64_t)got;
    return (long)got;
}

int write_file(void* context, const uint8_t* data, size_t count) {
    return std::fwrite(data, 1, count, static_cast<FILE*>(context)) == count ? 0 : -1;
}

// A stream whose failed write keeps its error code: the encoder may write from another
// thread, whose errno the caller does not see.
struct FileWriter {
    FILE* stream;
    int error_code;
};

int write_file_keeping_error(void* context, const uint8_t* data, size_t count) {
    FileWriter* writer = static_cast<FileWriter*>(context);
    if (write_file(writer->stream, data, count) == 0) return 0;
    writer->error_code = errno;
    return -1;
}

// The coder of this thread, made when first needed; no memory for it ends the run. Kept per
// thread because making one per member is dear: converting 800 small members to "-lh7-"
// took 9.9 s with coders made anew each time against 1.6 s with these kept.
template <typename Coder, Coder* (*make)()>
Coder* coder_of_thread() {
    thread_local std::unique_ptr<Coder, CoderFree> coder;
    if (!coder) coder.reset(make());
    if (!coder) fatal_error("not enough memory", ENOMEM);
    return coder.get();
}

void* start_engine_thread(void*, void (*job)(void*), void* argument) {
    return start_thread_without_interrupts(job, argument);
}

void join_engine_thread(void*, void* thread) {
    join_thread(thread);
}

// A failed read of the archive or a source ends the run with the reason the read had.
[[noreturn]] void fail_reading(const FileReader& reader) {
    read_failure(reader.error_code);
}

// Checks what a decoder of the archive says; the run ends on a read error.
MeltResult melt_result(const CodecResult& result, const FileReader& reader, const FileWriter& writer) {
    if (result.status == pemrix::CODEC_READ_ERROR) fail_reading(reader);
    return MeltResult{result.crc, result.status == pemrix::CODEC_DAMAGED, writer.error_code};
}

// decode: CodecResult (const DecodeRequest&), on a coder of this thread.
template <typename Decode>
MeltResult melt_with(Decode decode, const MemberData& member, FILE* output) {
    FileReader reader{member.archive, 0, -1};
    FileWriter writer{output, 0};
    pemrix::DecodeRequest request{file_byte_source(&reader), member.packed_size, member.original_size,
                          ByteSink{&writer, write_file_keeping_error}, member.text_mode, progress_observer()};
    progress_start_melt(member.name, member.original_size);
    CodecResult result = decode(request);
    progress_finish_melt(member.name);
    return melt_result(result, reader, writer);
}

// A source that failed (its read's error code) or only ended early (0).
int read_error_of(const FileReader& reader) {
    return std::ferror(reader.stream) ? (reader.error_code != 0 ? reader.error_code : EIO) : 0;
}

// count bytes of in copied to out with the line-end conversion and the CRC of their
// archived form. A source that fails or ends early ends the run, or, when the caller takes
// a short source itself (short_read given), sets *short_read and *read_error (see
// read_error_of).
CodecResult copy_stored(FILE* in, FILE* out, int64_t count, LineEnds line_ends, bool with_crc,
                        bool* short_read = nullptr, int* read_error = nullptr) {
    std::fflush(out);
    FileReader reader{in, 0, -1};
    FileWriter writer{out, 0};
    pemrix::CopyRequest request{file_byte_source(&reader), ByteSink{&writer, write_file_keeping_error}, count,
                                line_ends, with_crc};
    CodecResult result =
        pemrix::stored_copy(coder_of_thread<pemrix::StoredCopy, pemrix::stored_copy_new>(), request);
    if (result.status == pemrix::CODEC_READ_ERROR) {
        // A source that ended early leaves no error code of its own.
        if (short_read == nullptr) read_failure(reader.error_code);
        *short_read = true;
        *read_error = read_error_of(reader);
    }
    if (result.status == pemrix::CODEC_WRITE_ERROR) write_failure(writer.error_code);
    return result;
}


}  // namespace

pemrix::ThreadLauncher engine_thread_launcher() {
    return pemrix::ThreadLauncher{nullptr, start_engine_thread, join_engine_thread};
}

ByteSource file_byte_source(FileReader* reader) {
    return ByteSource{reader, read_file};
}

MeltResult melt_lh1(const MemberData& member, FILE* output) {
    return melt_with(
        [](const pemrix::DecodeRequest& request) {
            return pemrix::lh1_decode(coder_of_thread<pemrix::Lh1Decoder, pemrix::lh1_decoder_new>(), request);
        },
        member, output);
}

MeltResult melt_lz5(const MemberData& member, FILE* output) {
    return melt_with(
        [](const pemrix::DecodeRequest& request) {
            return pemrix::lz5_decode(coder_of_thread<pemrix::Lz5Decoder, pemrix::lz5_decoder_new>(), request);
        },
        member, output);
}

// Stored data is as long as the member claims; a claim beyond the packed data would take
// the next member's bytes, so only the packed data is copied and the member is damaged.
static int64_t stored_count(const MemberData& member) {
    return member.original_size <= member.packed_size ? member.original_size : member.packed_size;
}

// Data that ends with the archive before the member does is damage, as it is for a decoder
// that needs input past the member; a failed read ends the run.
static MeltResult melt_copy(const MemberData& member, FILE* output, bool with_crc) {
    bool ended = false;
    int read_error = 0;
    CodecResult result = copy_stored(member.archive, output, stored_count(member),
                                     member.text_mode ? pemrix::LINE_ENDS_CR_DROPPED : pemrix::LINE_ENDS_KEPT, with_crc,
                                     &ended, &read_error);
    if (read_error != 0) read_failure(read_error);
    return MeltResult{with_crc ? result.crc : (uint16_t)0, ended || member.original_size > member.packed_size, 0};
}

MeltResult melt_stored(const MemberData& member, FILE* output) {
    return melt_copy(member, output, true);
}

MeltResult melt_stored_unchecked(const MemberData& member, FILE* output) {
    return melt_copy(member, output, false);
}

MeltResult melt_static_huffman(const pemrix::StaticHuffmanParams* params, const MemberData& member, FILE* output) {
    return melt_with(
        [params](const pemrix::DecodeRequest& request) {
            return pemrix::static_huffman_decode(
                coder_of_thread<pemrix::StaticHuffmanDecoder, pemrix::static_huffman_decoder_new>(), params, request);
        },
        member, output);
}

bool encode_in_method(MemberEncoders* coders, const char* method_id, int effort, const pemrix::EncodeRequest& request,
                      CodecResult* result) {
    if (const pemrix::StaticHuffmanParams* params = pemrix::static_huffman_params(method_id)) {
        if (!coders->static_huffman) coders->static_huffman.reset(pemrix::static_huffman_encoder_new());
        if (!coders->static_huffman) return false;
        *result = pemrix::static_huffman_encode(coders->static_huffman.get(), params, effort, request);
        return true;
    }
    if (!coders->lh1) coders->lh1.reset(pemrix::lh1_encoder_new());
    if (!coders->lh1) return false;
    *result = pemrix::lh1_encode(coders->lh1.get(), request);
    return true;
}

MemberEncoders* encoders_of_thread() {
    // Kept per thread as the decoders above are (adding 60 files of 300 KB on one thread:
    // 7 % slower with encoders made for each).
    thread_local MemberEncoders coders;
    return &coders;
}

uint16_t encode_member(FILE* source, FILE* output, const char* method_id, int64_t size, MemberSizes* sizes,
                       const char* name, int64_t read_limit, bool text_mode) {
    MemberEncoders& coders = *encoders_of_thread();
    progress_start(name, size, "Freezing");
    CodecResult result{pemrix::CODEC_OK, 0, 0, 0};
    FileReader reader{source, 0, read_limit};
    FileWriter writer{output, 0};
    if (size > 0) {
        pemrix::EncodeRequest request{file_byte_source(&reader), ByteSink{&writer, write_file_keeping_error},
                                      text_mode, progress_observer(), coding_threads(),
                                      engine_thread_launcher()};
        if (!encode_in_method(&coders, method_id, settings.effort, request, &result)) fatal_error("not enough memory", ENOMEM);
    }
    // The caller refuses a file whose read failed.
    sizes->read_error = result.status == pemrix::CODEC_READ_ERROR ? read_error_of(reader) : 0;
    if (result.status == pemrix::CODEC_WRITE_ERROR) write_failure(writer.error_code);
    int64_t percentage = result.consumed > 0 ? result.produced * 100 / result.consumed : 100;
    progress_end_freeze(name, "Frozen", (int16_t)(percentage < INT16_MAX ? percentage : INT16_MAX));
    sizes->packed = result.produced;
    sizes->original = result.consumed;
    return result.crc;
}

uint16_t freeze_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                       const char* name, int64_t read_limit) {
    MemberSizes sizes{0, 0};
    uint16_t crc = encode_member(source, output, "-lh1-", size, &sizes, name, read_limit, settings.text_mode != 0);
    *packed = (int32_t)sizes.packed;
    *original = (int32_t)sizes.original;
    return crc;
}

uint16_t store_file(FILE* source, FILE* output, int64_t size, MemberSizes* sizes, bool* source_short, bool text_mode) {
    LineEnds line_ends = text_mode ? pemrix::LINE_ENDS_CR_ADDED : pemrix::LINE_ENDS_KEPT;
    *source_short = false;
    sizes->read_error = 0;
    CodecResult result = copy_stored(source, output, size, line_ends, true, source_short, &sizes->read_error);
    // Only the conversion changes the size; without it the size stands as given.
    int64_t stored = text_mode ? result.produced : size;
    sizes->original = stored;
    sizes->packed = stored;
    return result.crc;
}

uint16_t store_member(FILE* source, FILE* output, int32_t size, int32_t* original, int32_t* packed,
                      bool* source_short) {
    MemberSizes sizes{0, 0};
    uint16_t crc = store_file(source, output, size, &sizes, source_short, settings.text_mode != 0);
    *original = (int32_t)sizes.original;
    *packed = (int32_t)sizes.packed;
    return crc;
}

void copy_raw(FILE* in, FILE* out, int64_t count) {
    copy_stored(in, out, count, pemrix::LINE_ENDS_KEPT, false);
}

void copy_archive_part(FILE* in, int64_t offset, FILE* out, int64_t count) {
    KernelCopy kernel = copy_in_kernel(in, offset, out, count);
    if (kernel.count < 0) write_failure(kernel.cause);
    int64_t copied = kernel.count;
    if (copied == count) return;
    // What the kernel did not copy goes through the process, a mebibyte at a time.
    if (std::fseek(in, (long)(offset + copied), SEEK_SET) != 0) read_failure(errno);
    int64_t left = count - copied;
    std::unique_ptr<uint8_t[]> block(new uint8_t[(size_t)(left < PART_BLOCK ? left : PART_BLOCK)]);
    while (left > 0) {
        size_t step = (size_t)(left < PART_BLOCK ? left : PART_BLOCK);
        size_t got = std::fread(block.get(), 1, step, in);
        // The archive was indexed to its end: a shorter one is a failed read.
        if (got < step) read_failure(std::ferror(in) ? errno : NO_CAUSE);
        if (std::fwrite(block.get(), 1, got, out) != got) write_failure(errno);
        left -= (int64_t)got;
    }
}
