/*
 * Folds decoded blocks into a running CRC and passes them to the sink; after a sink failure the
 * CRC still advances but nothing more is written.
 */
#include "engine/decoded_output.h"

#include "engine/crc.h"

namespace pemrix {

namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t EOF_MARK = 0x1A;

void write_run(DecodedOutput& out, const uint8_t* bytes, int64_t length) {
    if (length <= 0 || out.status != CODEC_OK) return;
    if (out.sink.write(out.sink.context, bytes, (size_t)length) != 0) out.status = CODEC_WRITE_ERROR;
}

}  // namespace

void start_decoded_output(DecodedOutput& out, ByteSink sink, bool text_mode) {
    out.sink = sink;
    out.text_mode = text_mode;
    out.crc = 0;
    out.status = CODEC_OK;
}

void put_decoded_block(DecodedOutput& out, const uint8_t* bytes, int64_t length) {
    if (length <= 0) return;
    // Taken before text mode drops anything, so the CRC covers the dropped bytes too.
    out.crc = crc_fold(out.crc, bytes, (size_t)length);
    if (!out.text_mode) {
        write_run(out, bytes, length);
        return;
    }
    int64_t start = 0;
    for (int64_t i = 0; i < length; ++i) {
        if (bytes[i] != CR && bytes[i] != EOF_MARK) continue;
        // The bytes A, CR, LF, B go out as A, then LF B; a second CR in a row gives an empty run,
        // which write_run skips.
        write_run(out, bytes + start, i - start);
        start = i + 1;
    }
    write_run(out, bytes + start, length - start);
}

}  // namespace pemrix
