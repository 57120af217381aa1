// Member names as stored: the code page of names that are not UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The environment variable that names the encoding of stored names: any iconv name, or
// "raw" for the bytes as stored.
constexpr char NAME_ENCODING_VARIABLE[] = "PEMRIX_NAME_ENCODING";

bool is_valid_utf8(const uint8_t* bytes, size_t length);
// The length of the UTF-8 sequence that starts bytes[0..length), or 0 when none does (an
// overlong form, a surrogate, a value past U+10FFFF, a cut or stray byte).
size_t utf8_sequence_length(const uint8_t* bytes, size_t length);
// Copies the length stored name bytes into out (out_size bytes, NUL-terminated). A name
// with bytes of 0x80 and above is converted to UTF-8 from the encoding that
// PEMRIX_NAME_ENCODING names; without it, a name that is not valid UTF-8 is taken as
// Shift_JIS (CP932), the code page of most such archives. When the conversion fails the
// bytes are kept. False when the result does not fit (out then holds as much as fits).
bool decode_member_name(const uint8_t* bytes, size_t length, char* out, size_t out_size);
// The encoding PEMRIX_NAME_ENCODING names when iconv does not know it; nullptr when it is
// unset, "raw" or known.
const char* unknown_name_encoding();

// A member path in the form it is stored: its components, split at "/" and "\\" (an empty
// last one for a directory's path ending in a separator), each in the encoding that
// PEMRIX_NAME_ENCODING names (as is when it is unset or "raw", or for plain ASCII).
// False when a component holds a character that encoding cannot hold.
bool encode_stored_path(const char* path, std::vector<std::string>* components);
