// Conversion of text from a named character encoding to UTF-8 (the C library's iconv).
#pragma once
#include <cstddef>

// Converts length bytes of text from encoding (any name iconv knows) to UTF-8 in out
// (out_size bytes, NUL-terminated). Returns the length of the result, or -1 when the
// encoding is unknown, the text is not valid in it, or the result does not fit.
long convert_to_utf8(const char* encoding, const char* text, size_t length, char* out, size_t out_size);
// The same from UTF-8 to encoding; -1 also for a character that encoding cannot hold.
long convert_from_utf8(const char* encoding, const char* text, size_t length, char* out, size_t out_size);
// 1 when iconv can convert from encoding to UTF-8.
int encoding_known(const char* encoding);
