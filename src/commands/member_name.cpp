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
    // Empty and "." components further in name nothing either: "d//f" and "d/./f" are the
    // file d\f, stored under that one name.
    name->clear();
    for (size_t at = start; at < key.size();) {
        size_t end = key.find('\\', at);
        if (end == std::string::npos) end = key.size();
        if (key.compare(at, end - at, "..") == 0) return NAME_CLIMBS;
        if (end > at && key.compare(at, end - at, ".") != 0) {
            if (!name->empty()) *name += '\\';
            name->append(key, at, end - at);
        }
        at = end + 1;
    }
    return result;
}

int member_name_order(const std::string& a, const std::string& b) {
    int16_t folded = compare_names(a.c_str(), b.c_str());
    if (folded != 0) return folded;
    return std::strcmp(a.c_str(), b.c_str());
}
