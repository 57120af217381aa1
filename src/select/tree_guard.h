// The directories being descended, so that a link back to one of them is not followed
// around in a circle.
#pragma once
#include <cstdint>
#include <vector>

struct TreeGuard {
    struct Identity {
        bool known;
        uint64_t device;
        uint64_t inode;
    };
    std::vector<Identity> descending;  // outermost first
};

// Notes path as being descended and returns true; returns false (noting nothing) when it
// is the same directory as one already being descended. Every true is paired with
// leave_directory.
bool enter_directory(TreeGuard* guard, const char* path);
void leave_directory(TreeGuard* guard);
