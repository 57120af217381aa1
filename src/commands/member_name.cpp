#include "commands/member_name.h"

#include <cstring>

#include "base/names.h"

std::string name_key(const char* name) {
    std::string key(name);
    for (char& c : key) {
        if (c == '/') c = '\\';
    }
    return key;
}

StoredNameResult stored_member_name(const char* path, std::string* name) {
    std::string key = name_key(path);
    StoredNameResult result = NAME_AS_GIVEN;
    size_t start = 0;
    // Separators that follow a dropped "." only repeat it; a leading one roots the path.
    for (;;) {
        if (start < key.size() && key[start] == '\\') {
            if (start == 0) result = NAME_PREFIX_DROPPED;
            ++start;
        } else if (key.compare(start, 2, ".\\") == 0) {
            start += 2;
        } else if (key.compare(start, std::string::npos, ".") == 0) {
            start += 1;
        } else if (key.compare(start, 3, "..\\") == 0) {
            result = NAME_PREFIX_DROPPED;
            start += 3;
        } else if (key.compare(start, std::string::npos, "..") == 0) {
            result = NAME_PREFIX_DROPPED;
            start += 2;
        } else {
            break;
        }
    }
    *name = key.substr(start);
    for (size_t at = 0; at < name->size();) {
        size_t end = name->find('\\', at);
        if (end == std::string::npos) end = name->size();
        if (name->compare(at, end - at, "..") == 0) return NAME_CLIMBS;
        at = end + 1;
    }
    return result;
}

int member_name_order(const std::string& a, const std::string& b) {
    int16_t folded = compare_names(a.c_str(), b.c_str());
    if (folded != 0) return folded;
    return std::strcmp(a.c_str(), b.c_str());
}
