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

std::string shown_name(const char* name, bool terminal) {
    if (!terminal) return name;
    std::string shown;
    auto escape = [&shown](unsigned char byte) {
        shown.push_back('\\');
        shown.push_back((char)('0' + (byte >> 6)));
        shown.push_back((char)('0' + ((byte >> 3) & 7)));
        shown.push_back((char)('0' + (byte & 7)));
    };
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != '\0'; ++c) {
        // U+0080 to U+009F in UTF-8 are the C1 controls, which some terminals obey (CSI).
        if (*c == 0xC2 && c[1] >= 0x80 && c[1] <= 0x9F) {
            escape(*c);
            escape(*++c);
        } else if (*c >= 0x20 && *c != 0x7F) {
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
