/*
 * Adapts stdio streams to the callbacks that decode_static_huffman pulls packed bytes from and
 * pushes decoded bytes to, then turns its status into either the end of the run or a MeltOutcome.
 */
#include "commands/melt_static.h"

#include <memory>

#include "base/messages.h"
#include "base/settings.h"
#include "engine/progress.h"
#include "engine/static_huffman.h"

static long read_archive(void* context, uint8_t* buffer, size_t count) {
    FILE* archive = static_cast<FILE*>(context);
    size_t got = std::fread(buffer, 1, count, archive);
    // Bytes that arrived before a failure are still handed on; the stream's error flag stays set,
    // so a later call that gets nothing returns -1. Zero without an error means the archive ended.
    if (got == 0 && std::ferror(archive)) return -1;
    return (long)got;
}

static int write_output(void* context, const uint8_t* data, size_t count) {
    // A partial write counts as failure: 99 of 100 bytes written gives -1.
    return std::fwrite(data, 1, count, static_cast<FILE*>(context)) == count ? 0 : -1;
}

static void show_progress(void*, int64_t done) {
    if (!settings.quiet) progress_tick((int32_t)done);
}

MeltOutcome melt_static_huffman(const StaticHuffmanParams* params, FILE* archive, FILE* output, int64_t packed_size,
                                int64_t original_size, const char* name) {
    // The decoder's record is large; it is made for the member, without clearing it.
    std::unique_ptr<StaticHuffmanDecoder> decoder(new StaticHuffmanDecoder);
    StaticHuffmanResult result = {0, 0};
    progress_start_melt(name, (int32_t)original_size);
    CodecStatus status = decode_static_huffman(decoder.get(), params, {archive, read_archive}, (uint64_t)packed_size,
                                               (uint64_t)original_size, {output, write_output}, settings.text_mode != 0,
                                               {nullptr, show_progress}, &result);
    // Stream failures are dealt with before the progress display is finished; damage passes
    // through and is left to the caller.
    if (status == CODEC_READ_ERROR) read_failure();
    if (status == CODEC_WRITE_ERROR) write_failure();
    progress_finish_melt(name);
    return {result.crc, status == CODEC_DAMAGED};
}
