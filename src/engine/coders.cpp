// The coders' handles, the version and the names of the statuses.
#include <new>

#include "engine/decoder.h"
#include "engine/encoder.h"
#include "engine/static_huffman.h"
#include "engine/stored.h"

namespace pemrix {

namespace {

// A coder without the exception that a failed allocation would throw.
template <typename Coder>
Coder* new_coder() {
    // Without parentheses after the type, arrays that have no initialiser, such as flat in
    // Lh1Decoder, stay unset instead of being zeroed. A failed allocation gives null, which the
    // functions below pass on.
    return new (std::nothrow) Coder;
}

}  // namespace

int engine_version() {
    return PEMRIX_ENGINE_VERSION;
}

const char* engine_version_string() {
    return PEMRIX_ENGINE_VERSION_STRING;
}

const char* codec_status_name(CodecStatus status) {
    switch (status) {
    case CODEC_OK: return "ok";
    case CODEC_READ_ERROR: return "read error";
    case CODEC_WRITE_ERROR: return "write error";
    case CODEC_DAMAGED: return "damaged data";
    case CODEC_OUTPUT_FULL: return "output full";
    }
    // Reached by a value outside the cases above; with no default label, the compiler can warn
    // when a new status lacks its case.
    return "unknown status";
}

Lh1Encoder* lh1_encoder_new() { return new_coder<Lh1Encoder>(); }
// Deleting null does nothing, so the result of a failed allocation may be passed here too.
void lh1_encoder_free(Lh1Encoder* coder) { delete coder; }
// A new handle has prefixes_cleared and history_fresh false, so its first lh1_decode prepares both
// the table and the history.
Lh1Decoder* lh1_decoder_new() { return new_coder<Lh1Decoder>(); }
void lh1_decoder_free(Lh1Decoder* coder) { delete coder; }
Lz5Decoder* lz5_decoder_new() { return new_coder<Lz5Decoder>(); }
void lz5_decoder_free(Lz5Decoder* coder) { delete coder; }
StaticHuffmanDecoder* static_huffman_decoder_new() { return new_coder<StaticHuffmanDecoder>(); }
void static_huffman_decoder_free(StaticHuffmanDecoder* coder) { delete coder; }
StoredCopy* stored_copy_new() { return new_coder<StoredCopy>(); }
void stored_copy_free(StoredCopy* copy) { delete copy; }

}  // namespace pemrix
