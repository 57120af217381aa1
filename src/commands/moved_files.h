// The files that command m has put into the new archive, so that only those are erased,
// and only while they are still as they were when they were read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct FileStatus;

struct MovedFiles {
    struct File {
        std::string path;
        int64_t size;
        int64_t mtime;
    };
    std::vector<File> files;  // sorted by path once the first look-up comes
    bool sorted = true;
};

enum MovedState { NOT_MOVED = 0, MOVED_UNCHANGED = 1, MOVED_CHANGED = 2 };

void record_moved(MovedFiles* moved, const char* path, const FileStatus* status);
// Whether path was archived by this run, and whether now (its status at the erase) still
// has the size and time it had when it was archived.
MovedState moved_state(MovedFiles* moved, const char* path, const FileStatus* now);
