#include "platform/find.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/fstype.h"
#include "platform/host.h"

// The longest name an entry can have (the longer ones of no system are passed over).
constexpr size_t LONGEST_NAME = 255;

int list_directory(const char* directory, std::vector<std::string>* names) {
    names->clear();
    char host[HOST_PATH_SIZE];
    host_path(directory, host);
    // The file system in question is the directory's own, so ask about a name inside it.
    char inside[HOST_PATH_SIZE + 2];
    std::snprintf(inside, sizeof inside, "%s/*", host);
    bool lower_case = is_fat_drive(inside) != 0;
    // The overloads that take an error code report through it and never throw.
    std::error_code error;
    std::filesystem::directory_iterator entry(host, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        std::string name = entry->path().filename().native();
        if (name.size() > LONGEST_NAME) continue;
        if (lower_case) {
            for (char& c : name) {
                if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
            }
        }
        names->push_back(std::move(name));
    }
    if (!error) return 0;
    names->clear();
    return error.value() != 0 ? error.value() : EIO;
}
