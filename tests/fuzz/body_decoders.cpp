#include "archive_builder.h"
#include "base/settings.h"
#include "engine/copy.h"
#include "engine/decoder.h"
#include "fuzz_bodies.h"

// The original size from the input's first four bytes.
static int32_t original_size_of(const uint8_t* data) {
    int32_t size = (int32_t)((data[1] | data[2] << 8 | data[3] << 16) & 0x3FFFF);
    return (data[0] & 2) ? -size : size;
}

// The decoder on one member; false when it took the program's fatal exit.
static bool melt_guarded(MeltFunction melt, FILE* in, FILE* out, int32_t original_size, uint16_t* crc) {
    if (setjmp(fuzz_fatal_jump) != 0) return false;
    *crc = melt(in, out, original_size, "fuzz");
    return true;
}

// Runs one decoder and checks what it produced: at least the original size and at most
// the overrun of one last match beyond it, the CRC of the produced bytes, and the bytes
// that text mode drops.
static bool run_decoder(MeltFunction melt, int longest_match, const uint8_t* data, size_t size) {
    if (size < 4) return true;
    const int32_t original_size = original_size_of(data);
    const bool text_mode = (data[0] & 1) != 0;
    fuzz_prepare();
    settings.text_mode = text_mode ? 1 : 0;
    FILE* in = fuzz_memory_input(data + 4, size - 4);
    std::vector<uint8_t> produced;
    FILE* out = fuzz_keeping_output(&produced);
    uint16_t crc = 0;
    bool finished = melt_guarded(melt, in, out, original_size, &crc);
    std::fclose(in);
    std::fclose(out);
    if (!finished) return fuzz_fail("the decoder took a fatal exit");
    if (original_size <= 0) {
        if (!produced.empty()) return fuzz_fail("output for a size of zero or less");
        if (crc != 0) return fuzz_fail("nonzero CRC for a size of zero or less");
        return true;
    }
    if (produced.size() > (size_t)original_size + (size_t)(longest_match - 1)) return fuzz_fail("output beyond the last match");
    if (text_mode) {
        for (uint8_t b : produced) {
            if (b == 0x0D || b == 0x1A) return fuzz_fail("text mode wrote a CR or 0x1A byte");
        }
        return true;
    }
    if (produced.size() < (size_t)original_size) return fuzz_fail("output shorter than the original size");
    if (crc != testing_support::crc16(produced)) return fuzz_fail("returned CRC differs from the CRC of the output");
    return true;
}

bool fuzz_lh1_decoder(const uint8_t* data, size_t size) {
    return run_decoder(melt_lh1, 60, data, size);
}

bool fuzz_lz5_decoder(const uint8_t* data, size_t size) {
    return run_decoder(melt_lz5, 18, data, size);
}
