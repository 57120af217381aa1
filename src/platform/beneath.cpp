/*
 * Opens directories below a given handle without following links, and looks at or changes entries
 * through handles instead of full paths. The opening asks the kernel to resolve the whole path at
 * once and walks it component by component where that call does not exist. Failures come back as
 * error codes taken from errno.
 */
#include "platform/beneath.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host.h"

namespace {

// Known once openat2 has answered ENOSYS: the kernel is older than 5.6.
bool no_openat2 = false;

int open_one_directory(int directory, const char* name) {
    return ::openat(directory, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

OpenedHandle open_directory_by_components(int directory, const char* relative) {
    char host[HOST_PATH_SIZE];
    host_path(relative, host);
    // The walk closes current at each step, so it starts from a duplicate and the caller's handle
    // stays open.
    int current = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    // AT_FDCWD is no real descriptor and cannot be duplicated, so the working directory is opened
    // instead.
    if (directory == AT_FDCWD) current = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return {-1, errno};
    for (char* component = host; *component != '\0';) {
        char* end = std::strchr(component, '/');
        if (end != nullptr) *end = '\0';
        // Each ".." is refused, even one that would stay inside, as in "a/../b".
        if (std::strcmp(component, "..") == 0) {
            ::close(current);
            return {-1, EXDEV};
        }
        // Empty components, from doubled or trailing separators, and "." leave current where it
        // is.
        if (component[0] != '\0' && std::strcmp(component, ".") != 0) {
            int next = open_one_directory(current, component);
            // Saved before close, which may change errno.
            int cause = errno;
            ::close(current);
            if (next < 0) {
                // A link opened with O_NOFOLLOW | O_DIRECTORY may answer either way.
                struct stat st;
                // host is still cut after this component, so it names the path walked so far,
                // relative to directory. That tells a link from a plain file in the way.
                bool link = cause == ENOTDIR && ::fstatat(directory, host, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISLNK(st.st_mode);
                return {-1, link ? ELOOP : cause};
            }
            current = next;
        }
        if (end == nullptr) break;
        *end = '/';
        component = end + 1;
    }
    return {current, 0};
}

OpenedHandle open_directory_beneath(int directory, const char* relative) {
    if (!no_openat2) {
        char host[HOST_PATH_SIZE];
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        // An empty path would fail with ENOENT, so "." stands for the directory itself.
        long handle = ::syscall(SYS_openat2, directory, host_path(relative[0] == '\0' ? "." : relative, host), &how,
                                sizeof how);
        if (handle >= 0) return {(int)handle, 0};
        // Other errors are the kernel's answer about this path and must not lead to a second try
        // by the walk.
        if (errno != ENOSYS) return {-1, errno};
        no_openat2 = true;
    }
    return open_directory_by_components(directory, relative);
}

Outcome make_directory_at(int directory, const char* name) {
    return outcome_of(::mkdirat(directory, name, 0777));
}

EntryKind entry_kind_at(int directory, const char* name) {
    struct stat st;
    if (::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return ENTRY_MISSING;
    if (S_ISLNK(st.st_mode)) return ENTRY_LINK;
    if (S_ISDIR(st.st_mode)) return ENTRY_DIRECTORY;
    return S_ISREG(st.st_mode) ? ENTRY_REGULAR : ENTRY_OTHER;
}

int is_same_file_at(int directory, const char* name, const char* path) {
    char host[HOST_PATH_SIZE];
    struct stat a, b;
    // Device and inode together identify a file, so hard links to one file also count as the same.
    bool same = ::fstatat(directory, name, &a, 0) == 0 && ::stat(host_path(path, host), &b) == 0 &&
                a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return same ? 1 : 0;
}

Outcome set_handle_time(int handle, int64_t time_value) {
    struct timespec times[2];
    times[0].tv_sec = (time_t)time_value;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return outcome_of(::futimens(handle, times));
}

Outcome set_handle_permissions(int handle, unsigned permission_bits) {
    return outcome_of(::fchmod(handle, (mode_t)(permission_bits & 0777)));
}

Outcome set_handle_attributes(int handle, uint16_t attribute) {
    // 0xFFFF has the 0x01 bit set as well, so the unknown value needs its own test.
    if (attribute == 0xFFFF || (attribute & 0x01) == 0) return SUCCEEDED;
    struct stat st;
    if (::fstat(handle, &st) != 0) return {errno};
    // Clears write permission for owner, group and others and keeps the rest: 0644 becomes 0444.
    return outcome_of(::fchmod(handle, st.st_mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH) & 07777));
}

int handle_of(FILE* stream) {
    return fileno(stream);
}

Outcome remove_directory_at(int directory, const char* name) {
    return outcome_of(::unlinkat(directory, name, AT_REMOVEDIR));
}
