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

int open_directory_by_components(int directory, const char* relative) {
    char host[HOST_PATH_SIZE];
    host_path(relative, host);
    int current = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    if (directory == AT_FDCWD) current = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (current < 0) return -1;
    for (char* component = host; *component != '\0';) {
        char* end = std::strchr(component, '/');
        if (end != nullptr) *end = '\0';
        if (std::strcmp(component, "..") == 0) {
            ::close(current);
            errno = EXDEV;
            return -1;
        }
        if (component[0] != '\0' && std::strcmp(component, ".") != 0) {
            int next = open_one_directory(current, component);
            int saved = errno;
            ::close(current);
            if (next < 0) {
                // A link opened with O_NOFOLLOW | O_DIRECTORY may answer either way.
                struct stat st;
                errno = saved == ENOTDIR && ::fstatat(directory, host, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                                S_ISLNK(st.st_mode)
                            ? ELOOP
                            : saved;
                return -1;
            }
            current = next;
        }
        if (end == nullptr) break;
        *end = '/';
        component = end + 1;
    }
    return current;
}

int open_directory_beneath(int directory, const char* relative) {
    if (!no_openat2) {
        char host[HOST_PATH_SIZE];
        struct open_how how;
        std::memset(&how, 0, sizeof how);
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long handle = ::syscall(SYS_openat2, directory, host_path(relative[0] == '\0' ? "." : relative, host), &how,
                                sizeof how);
        if (handle >= 0 || errno != ENOSYS) return (int)handle;
        no_openat2 = true;
    }
    return open_directory_by_components(directory, relative);
}

int make_directory_at(int directory, const char* name) {
    return ::mkdirat(directory, name, 0777) == 0 ? 0 : -1;
}

EntryKind entry_kind_at(int directory, const char* name) {
    struct stat st;
    int saved = errno;
    int found = ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    errno = saved;
    if (!found) return ENTRY_MISSING;
    if (S_ISLNK(st.st_mode)) return ENTRY_LINK;
    if (S_ISDIR(st.st_mode)) return ENTRY_DIRECTORY;
    return S_ISREG(st.st_mode) ? ENTRY_REGULAR : ENTRY_OTHER;
}

int is_same_file_at(int directory, const char* name, const char* path) {
    char host[HOST_PATH_SIZE];
    struct stat a, b;
    int saved = errno;
    int same = ::fstatat(directory, name, &a, 0) == 0 && ::stat(host_path(path, host), &b) == 0 &&
               a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    errno = saved;
    return same ? 1 : 0;
}

int set_handle_time(int handle, int64_t time_value) {
    struct timespec times[2];
    times[0].tv_sec = (time_t)time_value;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    return ::futimens(handle, times) == 0 ? 0 : -1;
}

int set_handle_permissions(int handle, unsigned permission_bits) {
    return ::fchmod(handle, (mode_t)(permission_bits & 0777)) == 0 ? 0 : -1;
}

int set_handle_attributes(int handle, uint16_t attribute) {
    if (attribute == 0xFFFF || (attribute & 0x01) == 0) return 0;
    struct stat st;
    if (::fstat(handle, &st) != 0) return -1;
    return ::fchmod(handle, st.st_mode & ~(mode_t)(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0 ? 0 : -1;
}

int handle_of(FILE* stream) {
    return fileno(stream);
}

int remove_directory_at(int directory, const char* name) {
    return ::unlinkat(directory, name, AT_REMOVEDIR) == 0 ? 0 : -1;
}
