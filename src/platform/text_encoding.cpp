/*
 * Runs text through iconv in a single pass, with UTF-8 at one end. Both directions open a
 * converter and hand it to one shared helper, which closes it on every path.
 */
#include "platform/text_encoding.h"

#include <cerrno>
#include <iconv.h>

static iconv_t open_to_utf8(const char* encoding) {
    return ::iconv_open("UTF-8", encoding);
}

static long convert_text(iconv_t converter, const char* text, size_t length, char* out, size_t out_size) {
    // Tested before out_size - 1 is worked out, which would wrap to a huge size at 0. The
    // converter is already open here, so it is closed too.
    if (out_size == 0) {
        if (converter != (iconv_t)-1) ::iconv_close(converter);
        return -1;
    }
    if (converter == (iconv_t)-1) return -1;
    char* in = const_cast<char*>(text);
    size_t in_left = length;
    char* at = out;
    size_t out_left = out_size - 1;  // room for the NUL
    int saved = errno;
    size_t result = ::iconv(converter, &in, &in_left, &at, &out_left);
    // A stateful encoding may owe a shift back to its initial state.
    if (result != (size_t)-1) result = ::iconv(converter, nullptr, nullptr, &at, &out_left);
    ::iconv_close(converter);
    errno = saved;
    // With an out_size of 4, three bytes are left for text: plain "abc" returns 3, while "abcd"
    // runs out of room and gives -1.
    if (result == (size_t)-1 || in_left != 0) return -1;
    *at = '\0';
    return (long)(at - out);
}

long convert_to_utf8(const char* encoding, const char* text, size_t length, char* out, size_t out_size) {
    return convert_text(open_to_utf8(encoding), text, length, out, out_size);
}

long convert_from_utf8(const char* encoding, const char* text, size_t length, char* out, size_t out_size) {
    return convert_text(::iconv_open(encoding, "UTF-8"), text, length, out, out_size);
}

int encoding_known(const char* encoding) {
    iconv_t converter = open_to_utf8(encoding);
    if (converter == (iconv_t)-1) return 0;
    ::iconv_close(converter);
    return 1;
}
