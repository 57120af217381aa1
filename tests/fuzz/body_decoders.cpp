#include "archive_builder.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "fuzz_bodies.h"

using namespace pemrix;

// The original size from the input's first four bytes.
static int32_t original_size_of(const uint8_t* data) {
    int32_t size = (int32_t)((data[1] | data[2] << 8 | data[3] << 16) & 0x3FFFF);
    return (data[0] & 2) ? -size : size;
}

// The decoder on one member; false when it took the program's fatal exit.
static bool melt_guarded(MeltFunction melt, FILE* in, FILE* out, int64_t packed_size, int32_t original_size,
                         MeltResult* result) {
    if (setjmp(fuzz_fatal_jump) != 0) return false;
    *result = melt(MemberData{in, packed_size, original_size, "fuzz", settings.text_mode != 0}, out);
    return true;
}

// Runs one decoder and checks what it produced: at most the overrun of one last match
// beyond the original size; at least that size unless the data ran out (then at most what
// the packed bytes can make, each taking at least one bit); the CRC of the produced bytes,
// and the bytes that text mode drops.
static bool run_decoder(MeltFunction melt, int longest_match, const uint8_t* data, size_t size) {
    if (size < 4) return true;
    const int32_t original_size = original_size_of(data);
    const bool text_mode = (data[0] & 1) != 0;
    fuzz_prepare();
    settings_for_parsing().text_mode = text_mode ? 1 : 0;
    FILE* in = fuzz_memory_input(data + 4, size - 4);
    std::vector<uint8_t> produced;
    FILE* out = fuzz_keeping_output(&produced);
    MeltResult result{0, false, 0};
    bool finished = melt_guarded(melt, in, out, (int64_t)(size - 4), original_size, &result);
    uint16_t crc = result.crc;
    std::fclose(in);
    std::fclose(out);
    if (!finished) return fuzz_fail("the decoder took a fatal exit");
    if (original_size <= 0) {
        if (!produced.empty()) return fuzz_fail("output for a size of zero or less");
        if (crc != 0) return fuzz_fail("nonzero CRC for a size of zero or less");
        return true;
    }
    if (produced.size() > (size_t)original_size + (size_t)(longest_match - 1)) return fuzz_fail("output beyond the last match");
    if (result.damaged && produced.size() > (size - 4 + 32) * 8 * (size_t)longest_match) {
        return fuzz_fail("a damaged member made more than its packed bytes can");
    }
    if (text_mode) {
        for (uint8_t b : produced) {
            if (b == 0x0D || b == 0x1A) return fuzz_fail("text mode wrote a CR or 0x1A byte");
        }
        return true;
    }
    if (!result.damaged && produced.size() < (size_t)original_size) return fuzz_fail("output shorter than the original size");
    if (crc != testing_support::crc16(produced)) return fuzz_fail("returned CRC differs from the CRC of the output");
    return true;
}

bool fuzz_lh1_decoder(const uint8_t* data, size_t size) {
    return run_decoder(melt_lh1, 60, data, size);
}

bool fuzz_lz5_decoder(const uint8_t* data, size_t size) {
    return run_decoder(melt_lz5, 18, data, size);
}
