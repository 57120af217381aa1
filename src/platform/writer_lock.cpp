/*
 * Keeps one flock lock for the process and tells which file a name stands for. Both lock functions
 * duplicate the caller's handle and pass the duplicate to one polling loop, which stores it in
 * lock_handle or closes it. The two name functions work on paths and file status alone and don't
 * touch the lock.
 */
#include "platform/writer_lock.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host.h"

// Process-wide: the lock is held until the process ends, whichever path ends it.
static int lock_handle = -1;

static void pause_briefly() {
    struct timespec step = {0, 50 * 1000 * 1000};
    ::nanosleep(&step, nullptr);
}

// Takes ownership of handle (of the duplication that failed with cause when -1): it is
// kept as the lock's, or closed.
static Locking lock_handle_of(int handle, int cause, int timeout_seconds, void (*waiting)(const void* context),
                              const void* context) {
    if (handle < 0) return Locking{LOCK_FAILED, cause};
    // The earlier lock is given up before the wait, so a timeout or a failure leaves lock_handle
    // at -1.
    release_writer_lock();
    struct timespec start;
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool announced = false;
    for (;;) {
        if (::flock(handle, LOCK_EX | LOCK_NB) == 0) break;
        if (errno == EINTR) continue;
        if (errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) break;
        if (errno != EWOULDBLOCK) {
            Locking failed{LOCK_FAILED, errno};
            ::close(handle);
            return failed;
        }
        struct timespec now;
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        double waited = (double)(now.tv_sec - start.tv_sec) + (double)(now.tv_nsec - start.tv_nsec) / 1e9;
        // Tested after a try, so a timeout of 0 tries once and gives up without calling waiting.
        if (waited >= (double)timeout_seconds) {
            ::close(handle);
            return Locking{LOCK_TIMED_OUT, 0};
        }
        if (!announced && waiting != nullptr) waiting(context);
        announced = true;
        pause_briefly();
    }
    lock_handle = handle;
    return Locking{LOCK_TAKEN, 0};
}

Locking lock_stream(FILE* stream, int timeout_seconds, void (*waiting)(const void* context), const void* context) {
    // The duplicate shares the stream's open file description, to which flock ties the lock, so
    // closing the stream keeps it. Close-on-exec stops an executed program from inheriting it.
    int handle = ::fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0);
    return lock_handle_of(handle, handle < 0 ? errno : 0, timeout_seconds, waiting, context);
}

Locking lock_directory(int directory, int timeout_seconds, void (*waiting)(const void* context), const void* context) {
    int handle = ::fcntl(directory, F_DUPFD_CLOEXEC, 0);
    return lock_handle_of(handle, handle < 0 ? errno : 0, timeout_seconds, waiting, context);
}

void release_writer_lock() {
    if (lock_handle >= 0) ::close(lock_handle);
    lock_handle = -1;
}

int stream_is_at(FILE* stream, const char* path) {
    char host[HOST_PATH_SIZE];
    struct stat open_file, named;
    bool known = ::fstat(fileno(stream), &open_file) == 0 && ::stat(host_path(path, host), &named) == 0;
    if (!known) return -1;
    // An inode number is unique only within its device, so both must agree.
    return open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino ? 1 : 0;
}

Outcome final_target(const char* path, char* target, size_t size) {
    char current[HOST_PATH_SIZE];
    host_path(path, current);
    for (int hops = 0;; ++hops) {
        struct stat st;
        if (::lstat(current, &st) != 0 || !S_ISLNK(st.st_mode)) break;
        // Forty links are followed; a forty-first ends the search, which also stops links that
        // form a circle.
        if (hops == 40) return Outcome{ELOOP};
        char link[HOST_PATH_SIZE];
        ssize_t length = ::readlink(current, link, sizeof link - 1);
        if (length < 0) return Outcome{errno};
        link[length] = '\0';
        char joined[HOST_PATH_SIZE];
        const char* slash = std::strrchr(current, '/');
        // From "a/b" with link text "c" the length is 2, giving "a/c"; an absolute link replaces
        // the whole path.
        size_t directory_length = link[0] == '/' || slash == nullptr ? 0 : (size_t)(slash - current + 1);
        if (directory_length + (size_t)length >= sizeof joined) return Outcome{ENAMETOOLONG};
        std::memcpy(joined, current, directory_length);
        std::memcpy(joined + directory_length, link, (size_t)length + 1);
        std::strcpy(current, joined);
    }
    if (std::strlen(current) >= size) return Outcome{ENAMETOOLONG};
    std::strcpy(target, current);
    return SUCCEEDED;
}
