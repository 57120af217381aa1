// The entries of a directory argument as sorted paths.
#pragma once

#include <string>
#include <vector>

// The entries of a directory, or why they could not be listed.
struct DirectoryEntries {
    std::vector<std::string> paths;
    int cause;  // 0 when listed, else the error code of the failed look-up, open or read
};

// The files a gathering leaves out when a joined path is their name as given (a file of the
// same name in another directory stays in); nullptr for none.
struct LeftOutPaths {
    const char* archive;
    const char* temp_archive;
};

// Lists directory as paths joined with "\\" (bare names for "."), sorted by compare_names,
// without "." and ".." and the paths left out. When the path is not a directory that can be
// opened and read whole, no paths and the cause. An entry whose name holds a backslash is
// left out too, reported (BACKSLASH_TEXT after its path) unless report_refused_names is false.
DirectoryEntries gather_directory(const char* directory, const LeftOutPaths& left_out,
                                  bool report_refused_names = true);
constexpr char BACKSLASH_TEXT[] = " - the name holds a backslash, which archives take for a separator; not archived";
