/*
 * Compresses the input with freeze_member, with text mode off and then on, and judges the packed
 * bytes in two ways: one body decodes them with melt_lh1 and compares the output, the other
 * compares them with the reference encoder's. Both start from engine_freeze, which turns a fatal
 * exit into a flag. Such an exit is a failure here, since a plain file and the encoder's own data
 * should never cause one.
 */
#include <cstdlib>

#include "archive_builder.h"
#include "base/settings.h"
#include "coding/member_coding.h"
#include "fuzz_bodies.h"
#include "reference_lh1.h"

using Bytes = std::vector<uint8_t>;

// The data as a member holds it: with text mode every LF follows a CR.
static Bytes archived_form(const uint8_t* data, size_t size, bool text_mode) {
    Bytes out;
    for (size_t i = 0; i < size; ++i) {
        // A CR already in the data is not looked for: 41 0A becomes 41 0D 0A, and 0D 0A becomes 0D
        // 0D 0A.
        if (text_mode && data[i] == 0x0A) out.push_back(0x0D);
        out.push_back(data[i]);
    }
    return out;
}

// What extraction writes: with text mode without any CR and 0x1A byte.
static Bytes extracted_form(const Bytes& archived, bool text_mode) {
    Bytes out;
    for (uint8_t b : archived) {
        // CR and 0x1A bytes of the input itself go as well, so in text mode the decoded data is
        // compared with this form and not with the input.
        if (!text_mode || (b != 0x0D && b != 0x1A)) out.push_back(b);
    }
    return out;
}

struct EngineFrozen {
    bool finished;          // false: the encoder took a fatal exit
    Bytes packed;
    int32_t original_size;
    // As reported by freeze_member; round_trip holds it against the length of packed, which is
    // what reached the stream.
    int32_t packed_size;
    uint16_t crc;
};

// The member data that freeze_member makes of the input.
static EngineFrozen engine_freeze(const uint8_t* data, size_t size, bool text_mode) {
    fuzz_prepare();
    // Has to follow fuzz_prepare, which resets the settings.
    settings_for_parsing().text_mode = text_mode ? 1 : 0;
    FILE* source = fuzz_memory_input(data, size);
    char* packed_bytes = nullptr;
    size_t packed_length = 0;
    FILE* packed_out = open_memstream(&packed_bytes, &packed_length);
    int32_t original = 0, packed = 0;
    // These two change after setjmp and are read after a possible jump back, which keeps their
    // values only if they are volatile.
    volatile uint16_t crc = 0;
    volatile bool finished = false;
    if (setjmp(fuzz_fatal_jump) == 0) {
        crc = freeze_member(source, packed_out, (int32_t)size, &original, &packed, "fuzz");
        finished = true;
    }
    std::fclose(source);
    // Closing flushes the memory stream and settles packed_bytes and packed_length, so both are
    // read only afterwards. The buffer then belongs to this function, which copies and frees it.
    std::fclose(packed_out);
    EngineFrozen frozen{finished, Bytes(packed_bytes, packed_bytes + packed_length), original, packed, crc};
    std::free(packed_bytes);
    return frozen;
}

static bool round_trip(const uint8_t* data, size_t size, bool text_mode) {
    EngineFrozen frozen = engine_freeze(data, size, text_mode);
    Bytes archived = archived_form(data, size, text_mode);
    volatile bool held = true;
    if (!frozen.finished) held = fuzz_fail("the encoder took a fatal exit");
    else if (frozen.original_size != (int32_t)archived.size()) held = fuzz_fail("original size differs from the archived form");
    else if (frozen.packed_size != (int32_t)frozen.packed.size()) held = fuzz_fail("packed size differs from the bytes written");
    else if (frozen.crc != testing_support::crc16(archived)) held = fuzz_fail("encoder CRC differs from the CRC of the archived form");
    // Decoding relies on the sizes and the CRC checked above, so it is skipped once one of them is
    // wrong.
    if (held) {
        fuzz_prepare();
        settings_for_parsing().text_mode = text_mode ? 1 : 0;
        FILE* in = fuzz_memory_input(frozen.packed.data(), frozen.packed.size());
        Bytes produced;
        FILE* out = fuzz_keeping_output(&produced);
        volatile uint16_t melted_crc = 0;
        volatile bool finished = false;
        if (setjmp(fuzz_fatal_jump) == 0) {
            melted_crc = melt_lh1(MemberData{in, (int64_t)frozen.packed.size(), frozen.original_size, "fuzz", settings.text_mode != 0}, out).crc;
            finished = true;
        }
        std::fclose(in);
        // Output may still sit in the stream's buffer; only after the close does produced hold all
        // of it.
        std::fclose(out);
        if (!finished) held = fuzz_fail("the decoder took a fatal exit");
        else if (melted_crc != frozen.crc) held = fuzz_fail("decoder CRC differs from encoder CRC");
        else if (produced != extracted_form(archived, text_mode)) held = fuzz_fail("decoded data differs from the input");
    }
    return held;
}

bool fuzz_round_trip(const uint8_t* data, size_t size) {
    if (size == 0) return true;  // an empty file is never compressed
    return round_trip(data, size, false) && round_trip(data, size, true);
}

// A round trip alone would pass an encoder that writes other bytes that still decode to
// the input: the engine's bytes must be the plain transcription's.
static bool same_as_reference(const uint8_t* data, size_t size, bool text_mode) {
    EngineFrozen frozen = engine_freeze(data, size, text_mode);
    if (!frozen.finished) return fuzz_fail("the encoder took a fatal exit");
    // The reference gets the raw input and the text mode flag, not the archived form, so its
    // handling of LF is compared too.
    reference_lh1::Frozen expected = reference_lh1::freeze(Bytes(data, data + size), text_mode, (int32_t)size);
    if (frozen.packed != expected.packed) return fuzz_fail("the encoder's bytes differ from the reference encoder's");
    if (frozen.original_size != expected.original_size) return fuzz_fail("original size differs from the reference's");
    if (frozen.crc != expected.crc) return fuzz_fail("CRC differs from the reference's");
    return true;
}

bool fuzz_encoder_reference(const uint8_t* data, size_t size) {
    // Neither encoder runs on an empty input.
    if (size == 0) return true;
    return same_as_reference(data, size, false) && same_as_reference(data, size, true);
}
