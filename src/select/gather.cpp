#include "select/gather.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/messages.h"
#include "base/names.h"
#include "platform/find.h"
#include "platform/host.h"

// Joined paths are kept whole, so a path longer than a header can hold still reaches the
// caller whole, which refuses it by name instead of working with a cut one.
static bool is_left_out(const std::string& path, const char* name) {
    return name != nullptr && path == name;
}

DirectoryEntries gather_directory(const char* directory, const LeftOutPaths& left_out, bool report_refused_names) {
    DirectoryEntries gathered{{}, 0};
    FileStatus status;
    if (!file_status(directory, &status)) {
        gathered.cause = status.cause != 0 ? status.cause : ENOENT;
        return gathered;
    }
    if (!status.is_directory) {
        gathered.cause = ENOTDIR;
        return gathered;
    }
    std::vector<std::string> names;
    gathered.cause = list_directory(directory, &names);
    if (gathered.cause != 0) return gathered;
    std::string prefix = std::strcmp(directory, ".") == 0 ? "" : directory;
    if (!prefix.empty() && prefix.back() != '/' && prefix.back() != '\\') prefix += '\\';
    for (const std::string& name : names) {
        // Archives take a backslash for a separator: such a file would be stored, and
        // read back, as another one.
        std::string path = prefix + name;
        if (is_left_out(path, left_out.archive) || is_left_out(path, left_out.temp_archive)) continue;
        if (name.find('\\') != std::string::npos) {
            if (report_refused_names) report_refused(path.c_str(), BACKSLASH_TEXT);
            continue;
        }
        gathered.paths.push_back(std::move(path));
    }
    // Names that compare the same stay in the order the directory gave them.
    std::stable_sort(gathered.paths.begin(), gathered.paths.end(),
                     [](const std::string& a, const std::string& b) { return compare_names(a.c_str(), b.c_str()) < 0; });
    return gathered;
}
