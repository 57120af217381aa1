/*
 * Keeps a stack of device and inode pairs for the directories being descended: entering compares
 * with the whole stack before it pushes, and leaving pops the top.
 */
#include "select/tree_guard.h"

#include <cstdint>
#include <cstdlib>

#include "base/messages.h"
#include "platform/host.h"

struct DirectoryIdentity {
    int known;
    uint64_t device;
    uint64_t inode;
};

static DirectoryIdentity* stack = nullptr;
static int depth = 0;
static int room = 0;

int enter_directory(const char* path) {
    DirectoryIdentity identity{};
    identity.known = file_identity(path, &identity.device, &identity.inode);
    // A directory without a known identity matches nothing but is pushed all the same, so that its
    // leave_directory pops its own entry.
    if (identity.known) {
        for (int i = 0; i < depth; ++i) {
            if (stack[i].known && stack[i].device == identity.device && stack[i].inode == identity.inode) return 0;
        }
    }
    if (depth == room) {
        room += 64;
        stack = static_cast<DirectoryIdentity*>(std::realloc(stack, sizeof(DirectoryIdentity) * (size_t)room));
        if (stack == nullptr) fatal_error("not enough memory");
    }
    stack[depth++] = identity;
    return 1;
}

void leave_directory() {
    if (depth > 0) --depth;
}
