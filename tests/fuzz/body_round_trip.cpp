#include <cstdlib>

#include "archive_builder.h"
#include "base/settings.h"
#include "engine/decoder.h"
#include "engine/encoder.h"
#include "fuzz_bodies.h"

using Bytes = std::vector<uint8_t>;

// The data as a member holds it: with text mode every LF follows a CR.
static Bytes archived_form(const uint8_t* data, size_t size, bool text_mode) {
    Bytes out;
    for (size_t i = 0; i < size; ++i) {
        if (text_mode && data[i] == 0x0A) out.push_back(0x0D);
        out.push_back(data[i]);
    }
    return out;
}

// What extraction writes: with text mode without any CR and 0x1A byte.
static Bytes extracted_form(const Bytes& archived, bool text_mode) {
    Bytes out;
    for (uint8_t b : archived) {
        if (!text_mode || (b != 0x0D && b != 0x1A)) out.push_back(b);
    }
    return out;
}

static bool round_trip(const uint8_t* data, size_t size, bool text_mode) {
    fuzz_prepare();
    settings.text_mode = text_mode ? 1 : 0;
    FILE* source = fuzz_memory_input(data, size);
    char* packed_bytes = nullptr;
    size_t packed_length = 0;
    FILE* packed_out = open_memstream(&packed_bytes, &packed_length);
    int32_t original = 0, packed = 0;
    volatile uint16_t crc = 0;
    volatile bool finished = false;
    if (setjmp(fuzz_fatal_jump) == 0) {
        crc = freeze_member(source, packed_out, (int32_t)size, &original, &packed, "fuzz");
        finished = true;
    }
    std::fclose(source);
    std::fclose(packed_out);
    Bytes archived = archived_form(data, size, text_mode);
    volatile bool held = true;
    if (!finished) held = fuzz_fail("the encoder took a fatal exit");
    else if (original != (int32_t)archived.size()) held = fuzz_fail("original size differs from the archived form");
    else if (packed != (int32_t)packed_length) held = fuzz_fail("packed size differs from the bytes written");
    else if (crc != testing_support::crc16(archived)) held = fuzz_fail("encoder CRC differs from the CRC of the archived form");
    if (held) {
        fuzz_prepare();
        settings.text_mode = text_mode ? 1 : 0;
        FILE* in = fuzz_memory_input(reinterpret_cast<uint8_t*>(packed_bytes), packed_length);
        Bytes produced;
        FILE* out = fuzz_keeping_output(&produced);
        volatile uint16_t melted_crc = 0;
        finished = false;
        if (setjmp(fuzz_fatal_jump) == 0) {
            melted_crc = melt_lh1(in, out, original, "fuzz");
            finished = true;
        }
        std::fclose(in);
        std::fclose(out);
        if (!finished) held = fuzz_fail("the decoder took a fatal exit");
        else if (melted_crc != crc) held = fuzz_fail("decoder CRC differs from encoder CRC");
        else if (produced != extracted_form(archived, text_mode)) held = fuzz_fail("decoded data differs from the input");
    }
    std::free(packed_bytes);
    return held;
}

bool fuzz_round_trip(const uint8_t* data, size_t size) {
    if (size == 0) return true;  // an empty file is never compressed
    return round_trip(data, size, false) && round_trip(data, size, true);
}
