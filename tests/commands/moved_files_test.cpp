// The record of moved files: only a file archived by this run, and unchanged since, may
// be erased.
#include <gtest/gtest.h>

#include "commands/moved_files.h"
#include "platform/host.h"

namespace {

FileStatus status_of(int64_t size, int32_t mtime) {
    FileStatus status{};
    status.exists = 1;
    status.is_regular = 1;
    status.size = size;
    status.mtime = mtime;
    return status;
}

TEST(MovedFiles, OnlyRecordedAndUnchangedFilesMayBeErased) {
    struct Case {
        const char* path;
        FileStatus now;
        MovedState expected;
    };
    FileStatus archived = status_of(100, 5000);
    MovedFiles moved;
    EXPECT_EQ(moved_state(&moved, "d\\a.txt", &archived), NOT_MOVED) << "nothing recorded yet";
    for (const char* path : {"d\\z.txt", "d\\a.txt", "b.txt", "d/a.txt"}) record_moved(&moved, path, &archived);
    const std::vector<Case> cases = {
        {"d\\a.txt", archived, MOVED_UNCHANGED},
        {"d/a.txt", archived, MOVED_UNCHANGED},
        {"b.txt", archived, MOVED_UNCHANGED},
        {"d\\z.txt", status_of(101, 5000), MOVED_CHANGED},
        {"d\\z.txt", status_of(100, 5002), MOVED_CHANGED},
        {"d\\A.txt", archived, NOT_MOVED},  // names are compared byte for byte
        {"c.txt", archived, NOT_MOVED},
    };
    for (const Case& c : cases) EXPECT_EQ(moved_state(&moved, c.path, &c.now), c.expected) << c.path;
    // Recording after a look-up still finds the new path.
    record_moved(&moved, "a.txt", &archived);
    EXPECT_EQ(moved_state(&moved, "a.txt", &archived), MOVED_UNCHANGED);
    EXPECT_EQ(moved_state(&moved, "d\\a.txt", &archived), MOVED_UNCHANGED);
}

}  // namespace
