#include "platform/fstype.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "platform/host.h"

// The file-system magic number that statfs reports for a FAT ("msdos") file system.
constexpr long FAT_SUPER_MAGIC = 0x4d44;

int is_fat_drive(const char* path) {
    // The file system that matters is the one of the directory the name lives in.
    char directory[HOST_PATH_SIZE];
    host_path(path, directory);
    char* last_separator = std::strrchr(directory, '/');
    if (last_separator == nullptr) {
        std::strcpy(directory, ".");
    } else if (last_separator == directory) {
        directory[1] = '\0';
    } else {
        *last_separator = '\0';
    }
    int saved_error = errno;
    struct statfs description;
    int known = ::statfs(directory, &description) == 0;
    errno = saved_error;
    if (!known) return 0;
    return (long)description.f_type == FAT_SUPER_MAGIC ? 1 : 0;
}

int name_accepted(const char* path) {
    char host[HOST_PATH_SIZE];
    host_path(path, host);
    // Only the name is in question: never wait on a FIFO or follow a link to a device.
    int saved_error = errno;
    int handle = ::open(host, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    int open_error = errno;
    if (handle >= 0) ::close(handle);
    errno = saved_error;
    if (handle >= 0) return 1;
    return (open_error == ENAMETOOLONG || open_error == EINVAL) ? 0 : 1;
}

static inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Whether the file system of the current directory refuses names only by their length: of
// the local Unix file systems, the one the run extracts to is looked up once (nothing
// changes the current directory after the extraction has started).
static bool names_refused_by_length_only() {
    static const bool only_length = [] {
        struct statfs description;
        if (::statfs(".", &description) != 0 || description.f_namelen < 255) return false;
        switch ((unsigned long)description.f_type) {
        case 0xEF53UL:      // ext2, ext3, ext4
        case 0x58465342UL:  // xfs
        case 0x9123683EUL:  // btrfs
        case 0x01021994UL:  // tmpfs
        case 0x794C7630UL:  // overlay
        case 0xF2F52010UL:  // f2fs
        case 0x2FC12FC1UL:  // zfs
            return true;
        default:
            return false;
        }
    }();
    return only_length;
}

int name_surely_accepted(const char* path) {
    if (!names_refused_by_length_only()) return 0;
    size_t length = 0, component = 0;
    for (const char* c = path; *c != '\0'; ++c, ++length) {
        component = is_separator(*c) ? 0 : component + 1;
        if (component > 255) return 0;
    }
    return length < (size_t)HOST_PATH_LIMIT ? 1 : 0;
}

static inline bool is_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Rewrites each component into eight characters and an extension of three. The text only
// ever shrinks and every byte is read before it is written over, so one forward pass works.
void make_short_name(char* path) {
    char* out = path;
    const char* in = path;
    if (is_letter(in[0]) && in[1] == ':') {
        in += 2;
        out += 2;
    }
    if (is_separator(*in)) {
        ++in;
        ++out;
    }
    for (;;) {
        int length = 0;
        int last_dot = -1;
        while (in[length] != '\0' && !is_separator(in[length])) {
            if (in[length] == '.') last_dot = length;
            ++length;
        }
        char ended_by = in[length];
        int before_dot = last_dot;              // K
        int dot_and_after = length - last_dot;  // E
        if (last_dot > 0 && (dot_and_after <= 4 || (length > 8 && before_dot > 3))) {
            int base = before_dot < 8 ? before_dot : 8;
            int extension = dot_and_after - 1 < 3 ? dot_and_after - 1 : 3;
            for (int i = 0; i < base; ++i) *out++ = in[i] == '.' ? '_' : in[i];
            *out++ = '.';
            for (int i = 0; i < extension; ++i) *out++ = in[last_dot + 1 + i];
        } else {
            int base = length < 8 ? length : 8;
            for (int i = 0; i < base; ++i) *out++ = in[i] == '.' ? '_' : in[i];
        }
        *out++ = ended_by;
        if (ended_by == '\0') return;
        in += length + 1;
        if (*in == '\0') {
            *out = '\0';
            return;
        }
    }
}
