#include "commands/safe_path.h"

#include <cstring>
#include <string>

static inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

NameCheck confine_to_current_directory(char* name) {
    const char* rest = name;
    if (((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) && rest[1] == ':') rest += 2;
    std::string kept;
    bool ends_in_separator = false;
    for (const char* component = rest;;) {
        const char* end = component;
        while (*end != '\0' && !is_separator(*end)) ++end;
        size_t length = (size_t)(end - component);
        if (length == 2 && component[0] == '.' && component[1] == '.') return NAME_UNSAFE;
        if (length > 0 && !(length == 1 && component[0] == '.')) {
            kept.append(component, length);
            // The separator that followed the component, as the member wrote it.
            if (*end != '\0') kept.push_back(*end);
            ends_in_separator = *end != '\0';
        }
        if (*end == '\0') break;
        component = end + 1;
    }
    // A separator at the end stays only where the member had one (a directory's name).
    bool had_separator = rest[0] != '\0' && is_separator(rest[std::strlen(rest) - 1]);
    if (ends_in_separator && !had_separator) kept.pop_back();
    std::strcpy(name, kept.c_str());
    return name[0] == '\0' ? NAME_HERE : NAME_BELOW;
}
