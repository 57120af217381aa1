#include "base/names.h"

#include <cstdlib>
#include <cstring>

#include "base/settings.h"

// Folds A-Z to a-z and "/" to "\\", so a typed sub/a.txt meets the stored sub\a.txt.
static inline unsigned fold_name_byte(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
    if (c == '/') return '\\';
    return c;
}

int16_t compare_names(const char* a, const char* b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
    for (;; ++x, ++y) {
        unsigned cx = fold_name_byte(*x);
        unsigned cy = fold_name_byte(*y);
        if (cx != cy) return cx < cy ? -1 : 1;
        if (cx == 0) return 0;
    }
}

char* find_extension(char* name) {
    char* dot = nullptr;
    for (char* c = name; *c != '\0'; ++c) {
        if (*c == '.') dot = c;
        else if (*c == '/' || *c == '\\') dot = nullptr;
    }
    return dot;
}

int16_t complete_archive_name(char* destination, const char* name) {
    std::strncpy(destination, name, PATH_BUFFER_SIZE - 1);
    destination[PATH_BUFFER_SIZE - 1] = '\0';
    // A name longer than the buffer cannot be completed; its cut-off front part would name
    // some other file.
    if (std::strlen(name) > (size_t)PATH_BUFFER_SIZE - 1) return 0;
    char* dot = find_extension(destination);
    char* end = dot ? dot : destination + std::strlen(destination);
    size_t room = PATH_BUFFER_SIZE - 1 - (size_t)(end - destination);
    if (room >= 4) {
        std::memcpy(end, ".lzh", 5);
    } else {
        // No room for the extension: the name cannot be completed, so it stays as given.
        std::strncpy(destination, name, PATH_BUFFER_SIZE - 1);
    }
    return std::strcmp(destination, name) != 0 ? 1 : 0;
}

static int compare_listed_names(const void* a, const void* b) {
    return compare_names(*static_cast<char* const*>(a), *static_cast<char* const*>(b));
}

void sort_names(int32_t count, char** names) {
    if (count > 1) std::qsort(names, (size_t)count, sizeof(char*), compare_listed_names);
}

void sort_file_args() {
    sort_names(settings.file_arg_count, settings.file_args);
}

// Whether text is well-formed UTF-8: no overlong form, no surrogate, nothing beyond U+10FFFF.
static bool is_utf8(const unsigned char* text) {
    while (*text != '\0') {
        unsigned char lead = *text;
        int follow = lead < 0x80 ? 0 : lead >= 0xC2 && lead <= 0xDF ? 1 : lead >= 0xE0 && lead <= 0xEF ? 2
                                       : lead >= 0xF0 && lead <= 0xF4                              ? 3
                                                                                                    : -1;
        if (follow < 0) return false;
        // The second byte's range, which rules out the overlong forms, the surrogates and
        // what lies beyond U+10FFFF.
        unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        for (int i = 1; i <= follow; ++i) {
            unsigned char byte = text[i];
            if (i == 1 ? byte < low || byte > high : byte < 0x80 || byte > 0xBF) return false;
        }
        text += 1 + follow;
    }
    return true;
}

std::string shown_name(const char* name, bool terminal) {
    if (!terminal) return name;
    // In a name that is not UTF-8 a terminal may take any byte 0x80 to 0x9F for a C1
    // control (0x9B starts a control sequence, as ESC [ does).
    bool raw_bytes = !is_utf8(reinterpret_cast<const unsigned char*>(name));
    std::string shown;
    auto escape = [&shown](unsigned char byte) {
        shown.push_back('\\');
        shown.push_back((char)('0' + (byte >> 6)));
        shown.push_back((char)('0' + ((byte >> 3) & 7)));
        shown.push_back((char)('0' + (byte & 7)));
    };
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c) {
        // U+0080 to U+009F in UTF-8 are the C1 controls, which some terminals obey (CSI).
        if (!raw_bytes && *c == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F) {
            escape(*c);
            escape(*++c);
        } else if (*c >= 0x20 && *c != 0x7F && !(raw_bytes && *c >= 0x80 && *c <= 0x9F)) {
            shown.push_back((char)*c);
        } else {
            escape(*c);
        }
    }
    return shown;
}

std::string on_stdout(const char* name) {
    return shown_name(name, settings.stdout_terminal != 0);
}

std::string on_stderr(const char* name) {
    return shown_name(name, settings.stderr_terminal != 0);
}
