/*
 * Keeps a stack of directory identities, pushed on entry and popped on leaving, and refuses a
 * directory whose device and inode are already on it.
 */
#include "select/tree_guard.h"

#include "platform/host.h"

bool enter_directory(TreeGuard* guard, const char* path) {
    TreeGuard::Identity identity{};
    identity.known = file_identity(path, &identity.device, &identity.inode) != 0;
    if (identity.known) {
        for (const TreeGuard::Identity& outer : guard->descending) {
            if (outer.known && outer.device == identity.device && outer.inode == identity.inode) return false;
        }
    }
    // An unknown identity is pushed too, so that each leave pops its own entry.
    guard->descending.push_back(identity);
    return true;
}

void leave_directory(TreeGuard* guard) {
    if (!guard->descending.empty()) guard->descending.pop_back();
}
