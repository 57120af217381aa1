/*
 * Converts member names between their stored bytes and UTF-8, in both directions. The environment
 * variable is read afresh on each call, and pure ASCII passes unchanged whatever it holds.
 * Decoding falls back to the stored bytes when a conversion fails, while encoding gives up and
 * reports it, so the two directions are not symmetric.
 */
#include "format/member_name.h"

#include <cstring>

#include "platform/host.h"
#include "platform/text_encoding.h"

static const char DEFAULT_ENCODING[] = "CP932";

// Reads bytes[0] before looking at length, so length must be at least 1.
size_t utf8_sequence_length(const uint8_t* bytes, size_t length) {
    uint8_t lead = bytes[0];
    if (lead < 0x80) return 1;
    size_t extra;
    uint32_t smallest;
    if ((lead & 0xE0) == 0xC0) extra = 1, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0) extra = 2, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0) extra = 3, smallest = 0x10000;
    else return 0;
    // Checked before the loop so that a sequence cut off by the end of the buffer is not read past
    // it.
    if (length <= extra) return 0;
    // The shift leaves just the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for one,
    // two or three extra bytes. For E3 81 82 the code goes 0x3, 0xC1, 0x3042, and the result is 3.
    uint32_t code = lead & (0x3F >> extra);
    for (size_t k = 1; k <= extra; ++k) {
        if ((bytes[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (bytes[k] & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if (code < smallest || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
    return extra + 1;
}

bool is_valid_utf8(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length;) {
        size_t run = utf8_sequence_length(bytes + i, length - i);
        if (run == 0) return false;
        i += run;
    }
    return true;
}

static bool keep_bytes(const uint8_t* bytes, size_t length, char* out, size_t out_size) {
    // Strictly less, because the NUL needs a byte too: 10 bytes into an out_size of 8 keep 7 and
    // return false. out_size must be at least 1, or out_size - 1 wraps around.
    bool fits = length < out_size;
    size_t kept = fits ? length : out_size - 1;
    if (kept > 0) std::memcpy(out, bytes, kept);
    out[kept] = '\0';
    return fits;
}

bool decode_member_name(const uint8_t* bytes, size_t length, char* out, size_t out_size) {
    bool plain = true;
    for (size_t i = 0; i < length && plain; ++i) plain = bytes[i] < 0x80;
    // ASCII is the same in every encoding (and most names are ASCII: no lookup for them).
    if (plain) return keep_bytes(bytes, length, out, out_size);
    const char* encoding = environment_value(NAME_ENCODING_VARIABLE);
    if (encoding != nullptr && encoding[0] == '\0') encoding = nullptr;
    if (encoding != nullptr && std::strcmp(encoding, "raw") == 0) {
        return keep_bytes(bytes, length, out, out_size);
    }
    // UTF-8 is tried just when no encoding is named. A named encoding is applied even to bytes
    // that happen to be valid UTF-8.
    if (encoding == nullptr) {
        if (is_valid_utf8(bytes, length)) return keep_bytes(bytes, length, out, out_size);
        encoding = DEFAULT_ENCODING;
    }
    // After a negative result out is written anew from the stored bytes, and the return value then
    // tells whether those fit.
    if (convert_to_utf8(encoding, (const char*)bytes, length, out, out_size) >= 0) return true;
    return keep_bytes(bytes, length, out, out_size);
}

const char* unknown_name_encoding() {
    const char* encoding = environment_value(NAME_ENCODING_VARIABLE);
    if (encoding == nullptr || encoding[0] == '\0' || std::strcmp(encoding, "raw") == 0) return nullptr;
    return encoding_known(encoding) ? nullptr : encoding;
}

// A name from the file system in the encoding of stored names; false when it cannot be
// converted (a character the encoding lacks, or bytes that are not UTF-8).
static bool encode_component(const std::string& name, std::string* out) {
    const char* encoding = environment_value(NAME_ENCODING_VARIABLE);
    bool plain = true;
    for (char c : name) plain = plain && (uint8_t)c < 0x80;
    if (plain || encoding == nullptr || encoding[0] == '\0' || std::strcmp(encoding, "raw") == 0) {
        *out = name;
        return true;
    }
    // No encoding takes more than four bytes for one UTF-8 byte.
    std::vector<char> converted(name.size() * 4 + 16);
    long length = convert_from_utf8(encoding, name.data(), name.size(), converted.data(), converted.size());
    if (length < 0) return false;
    out->assign(converted.data(), (size_t)length);
    return true;
}

bool encode_stored_path(const char* path, std::vector<std::string>* components) {
    components->clear();
    const char* start = path;
    for (const char* c = path;; ++c) {
        // The end of the string closes a component as a separator does, so "a/b/" gives "a", "b"
        // and "", and an empty path gives one empty component. Splitting comes before conversion
        // because the second byte of a CP932 character can be 0x5C, the backslash.
        if (*c != '\0' && *c != '/' && *c != '\\') continue;
        std::string encoded;
        // On failure components keeps the ones converted so far.
        if (!encode_component(std::string(start, (size_t)(c - start)), &encoded)) return false;
        components->push_back(std::move(encoded));
        if (*c == '\0') return true;
        start = c + 1;
    }
}
