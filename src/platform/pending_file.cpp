#include "platform/pending_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/host.h"
#include "platform/new_file.h"

static_assert(DIRECTORY_HERE == AT_FDCWD, "the current directory stands for itself in the *at calls");

namespace {

// The temporary names a fatal exit or an interruption removes. A run has at most a few
// files pending at once (the temporary archive, its copy beside the archive, the backup).
constexpr int MAX_PENDING = 4;
// The buffer of a whole-file copy, owned by the call.
constexpr size_t COPY_BUFFER_SIZE = 1 << 16;

struct Registered {
    volatile sig_atomic_t used;
    int directory;
    char name[PENDING_NAME_SIZE];
};
// Process-wide: the signal handler and the fatal path remove them without a context.
Registered registered[MAX_PENDING];

void register_name(int directory, const char* name) {
    for (Registered& r : registered) {
        if (r.used) continue;
        r.directory = directory;
        std::memcpy(r.name, name, PENDING_NAME_SIZE);
        r.used = 1;
        return;
    }
}

void unregister_name(int directory, const char* name) {
    for (Registered& r : registered) {
        if (r.used && r.directory == directory && std::strcmp(r.name, name) == 0) r.used = 0;
    }
}

// Six letters or digits from the clock and a counter: only unique enough to make an
// exclusive creation likely to succeed; the creation itself decides.
void fill_temp_name(char* name) {
    // Process-wide: two names drawn in the same nanosecond must still differ.
    static uint32_t counter = 0;
    static const char LETTERS[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = (uint64_t)now.tv_nsec * 2654435761u ^ ((uint64_t)::getpid() << 20) ^ (counter++ * 40503u);
    name[0] = 'l';
    name[1] = 'h';
    for (int i = 2; i < 8; ++i) {
        name[i] = LETTERS[seed % 62];
        seed = seed / 62 + (uint64_t)now.tv_sec * 31 + (uint64_t)i;
    }
    name[8] = '\0';
}

bool file_has_no_name_support(int error_code) {
    // What the kernel or file system answers when it cannot make a file without a name.
    return error_code == EOPNOTSUPP || error_code == EISDIR || error_code == EINVAL || error_code == ENOENT;
}

// The file's descriptor under /proc, through which it can be given a name.
void proc_path(int handle, char* buffer) {
    std::strcpy(buffer, "/proc/self/fd/");
    char digits[16];
    int length = 0;
    do digits[length++] = (char)('0' + handle % 10), handle /= 10; while (handle > 0);
    size_t at = std::strlen(buffer);
    while (length > 0) buffer[at++] = digits[--length];
    buffer[at] = '\0';
}

// A first name for a file that has none, in directory.
Outcome link_unnamed(int handle, int directory, const char* name) {
    char path[64];
    proc_path(handle, path);
    if (::linkat(AT_FDCWD, path, directory, name, AT_SYMLINK_FOLLOW) == 0) return SUCCEEDED;
    if (errno != ENOENT) return Outcome{errno};
    // No /proc: the direct form, which needs the right to open files by handle.
    return outcome_of(::linkat(handle, "", directory, name, AT_EMPTY_PATH));
}

// A link cannot replace a name: make_link gives the file a temporary name first, then the
// rename over the old name is the one step that replaces it.
template <typename MakeLink>
Outcome replace_by_link(int directory, const char* name, MakeLink make_link) {
    char temporary[PENDING_NAME_SIZE];
    Outcome linked{EEXIST};
    for (int attempt = 0; attempt < 100 && linked.cause == EEXIST; ++attempt) {
        fill_temp_name(temporary);
        linked = make_link(directory, temporary);
    }
    if (linked.failed()) return linked;
    if (::renameat(directory, temporary, directory, name) == 0) return SUCCEEDED;
    Outcome renamed{errno};
    ::unlinkat(directory, temporary, 0);
    return renamed;
}

}  // namespace

OpenedHandle directory_open(const char* path) {
    char host[HOST_PATH_SIZE];
    host_path(path[0] == '\0' ? "." : path, host);
    int handle = ::open(host, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return OpenedHandle{handle, handle < 0 ? errno : 0};
}

void directory_close(int directory) {
    if (directory >= 0) ::close(directory);
}

Outcome directory_sync(int directory) {
    if (directory == DIRECTORY_HERE) {
        int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (here < 0) return Outcome{errno};
        Outcome synced = outcome_of(::fsync(here));
        ::close(here);
        return synced;
    }
    return outcome_of(::fsync(directory));
}

int same_file_system(int directory_a, int directory_b) {
    struct stat a, b;
    if (::fstatat(directory_a, ".", &a, 0) != 0 || ::fstatat(directory_b, ".", &b, 0) != 0) return 0;
    return a.st_dev == b.st_dev ? 1 : 0;
}

Outcome pending_create(PendingFile* file, int directory, unsigned permissions) {
    file->directory = directory;
    file->stream = nullptr;
    file->name[0] = '\0';
    mode_t mode = (mode_t)(permissions & 0777);
    int handle = ::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (handle < 0) {
        if (!file_has_no_name_support(errno)) return Outcome{errno};
        // The name exists from its creation on; an interruption cannot come between the
        // creation and the registration that has the fatal paths remove it.
        int cause = EEXIST;
        hold_interrupts(1);
        for (int attempt = 0; attempt < 100 && cause == EEXIST; ++attempt) {
            fill_temp_name(file->name);
            handle = ::openat(directory, file->name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
            cause = handle >= 0 ? 0 : errno;
        }
        if (handle >= 0) register_name(directory, file->name);
        hold_interrupts(0);
        if (handle < 0) {
            file->name[0] = '\0';
            return Outcome{cause};
        }
    }
    file->stream = ::fdopen(handle, "w+b");
    if (file->stream == nullptr) {
        Outcome opened{errno};
        ::close(handle);
        if (file->name[0] != '\0') {
            ::unlinkat(directory, file->name, 0);
            unregister_name(directory, file->name);
            file->name[0] = '\0';
        }
        return opened;
    }
    return SUCCEEDED;
}

Outcome pending_sync(PendingFile* file) {
    if (std::fflush(file->stream) != 0) return Outcome{errno};
    return outcome_of(::fsync(fileno(file->stream)));
}

Outcome pending_commit(PendingFile* file, int target_directory, const char* name, int replace) {
    if (std::fflush(file->stream) != 0) return Outcome{errno};
    int handle = fileno(file->stream);
    Outcome named{0};
    // The steps that give the name are not cut by an interruption, so a temporary name
    // made on the way is never left behind by one.
    hold_interrupts(1);
    if (file->name[0] != '\0') {
        if (replace) {
            named = outcome_of(::renameat(file->directory, file->name, target_directory, name));
        } else {
            named = outcome_of(::linkat(file->directory, file->name, target_directory, name, 0));
            if (!named.failed()) ::unlinkat(file->directory, file->name, 0);
        }
        if (!named.failed()) {
            unregister_name(file->directory, file->name);
            file->name[0] = '\0';
        }
    } else if (!replace) {
        named = link_unnamed(handle, target_directory, name);
    } else {
        named = replace_by_link(target_directory, name,
                                [handle](int directory, const char* temporary) {
                                    return link_unnamed(handle, directory, temporary);
                                });
    }
    hold_interrupts(0);
    return named;
}

Outcome pending_close(PendingFile* file) {
    if (file->stream == nullptr) return SUCCEEDED;
    Outcome closed = outcome_of(std::fclose(file->stream));
    file->stream = nullptr;
    if (file->name[0] != '\0') {
        ::unlinkat(file->directory, file->name, 0);
        unregister_name(file->directory, file->name);
        file->name[0] = '\0';
    }
    return closed;
}

void remove_pending_names() {
    remove_new_files();
    for (Registered& r : registered) {
        if (!r.used) continue;
        ::unlinkat(r.directory, r.name, 0);
        r.used = 0;
    }
}

Outcome pending_copy(PendingFile* source, PendingFile* destination, int* failed_source) {
    *failed_source = 0;
    if (std::fflush(source->stream) != 0) {
        *failed_source = 1;
        return Outcome{errno};
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    int in = fileno(source->stream);
    for (off_t at = 0;;) {
        ssize_t got;
        do got = ::pread(in, buffer.data(), buffer.size(), at); while (got < 0 && errno == EINTR);
        if (got < 0) {
            *failed_source = 1;
            return Outcome{errno};
        }
        if (got == 0) break;
        if (std::fwrite(buffer.data(), 1, (size_t)got, destination->stream) != (size_t)got) return Outcome{errno};
        at += got;
    }
    return outcome_of(std::fflush(destination->stream));
}

// Reads up to size bytes at offset, as many as there are: the count, or -1.
static ssize_t read_fully(int handle, char* buffer, size_t size, off_t at) {
    size_t done = 0;
    while (done < size) {
        ssize_t got = ::pread(handle, buffer + done, size - done, at + (off_t)done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += (size_t)got;
    }
    return (ssize_t)done;
}

int pending_same_as(PendingFile* file, int directory, const char* name) {
    if (std::fflush(file->stream) != 0) return -1;
    int ours = fileno(file->stream);
    int theirs = ::openat(directory, name, O_RDONLY | O_CLOEXEC);
    if (theirs < 0) return -1;
    struct stat our_status, their_status;
    int same = -1;
    if (::fstat(ours, &our_status) == 0 && ::fstat(theirs, &their_status) == 0) {
        same = our_status.st_size == their_status.st_size && S_ISREG(their_status.st_mode) ? 1 : 0;
    }
    std::vector<char> our_bytes(same == 1 ? COPY_BUFFER_SIZE : 0);
    std::vector<char> their_bytes(our_bytes.size());
    for (off_t at = 0; same == 1;) {
        ssize_t got = read_fully(ours, our_bytes.data(), our_bytes.size(), at);
        ssize_t other = got < 0 ? -1 : read_fully(theirs, their_bytes.data(), their_bytes.size(), at);
        if (got < 0 || other < 0) same = -1;
        else if (got != other || std::memcmp(our_bytes.data(), their_bytes.data(), (size_t)got) != 0) same = 0;
        else if (got == 0) break;
        at += got;
    }
    ::close(theirs);
    return same;
}

Outcome link_name(int directory, const char* existing, const char* name, int replace) {
    if (!replace) return outcome_of(::linkat(directory, existing, directory, name, 0));
    hold_interrupts(1);
    Outcome linked = replace_by_link(directory, name, [existing](int at, const char* temporary) {
        return outcome_of(::linkat(at, existing, at, temporary, 0));
    });
    hold_interrupts(0);
    return linked;
}

Outcome unlink_name(int directory, const char* name) {
    return outcome_of(::unlinkat(directory, name, 0));
}

Outcome copy_to_name(int directory, const char* existing, const char* name) {
    int in = ::openat(directory, existing, O_RDONLY | O_CLOEXEC);
    if (in < 0) return Outcome{errno};
    struct stat st;
    if (::fstat(in, &st) != 0) {
        Outcome looked{errno};
        ::close(in);
        return looked;
    }
    PendingFile copy;
    Outcome copied = pending_create(&copy, directory, st.st_mode & 0777);
    if (copied.failed()) {
        ::close(in);
        return copied;
    }
    std::vector<char> buffer(COPY_BUFFER_SIZE);
    for (;;) {
        ssize_t got;
        do got = ::read(in, buffer.data(), buffer.size()); while (got < 0 && errno == EINTR);
        if (got < 0) copied = Outcome{errno};
        if (got <= 0) break;
        if (std::fwrite(buffer.data(), 1, (size_t)got, copy.stream) != (size_t)got) {
            copied = Outcome{errno};
            break;
        }
    }
    ::close(in);
    if (!copied.failed()) copied = pending_sync(&copy);
    if (!copied.failed()) copied = pending_commit(&copy, directory, name, 1);
    (void)pending_close(&copy);
    return copied;
}
