#include "platform/host.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <new>
#include <langinfo.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/utsname.h>
#include <unistd.h>

// buffer must hold HOST_PATH_SIZE bytes; a longer name is cut to fit with its NUL. Returning
// buffer lets the call stand directly in a system call's arguments.
const char* host_path(const char* name, char* buffer) {
    int i = 0;
    for (; name[i] != '\0' && i < HOST_PATH_SIZE - 1; ++i) buffer[i] = name[i] == '\\' ? '/' : name[i];
    buffer[i] = '\0';
    return buffer;
}

OpenedStream open_stream(const char* path, const char* mode) {
    char host[HOST_PATH_SIZE];
    FILE* stream = std::fopen(host_path(path, host), mode);
    if (stream == nullptr) return {nullptr, errno};
    // The host opens a directory for reading like a file; the program treats that as a
    // failed open, so a directory is never read as an archive or a file to add.
    struct stat st;
    if (::fstat(fileno(stream), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(stream);
        return {nullptr, EISDIR};
    }
    return {stream, 0};
}

static void take_status(const struct stat& st, FileStatus* status) {
    status->exists = 1;
    status->is_directory = S_ISDIR(st.st_mode) ? 1 : 0;
    status->is_regular = S_ISREG(st.st_mode) ? 1 : 0;
    status->size = st.st_size;
    status->mtime = (int64_t)st.st_mtime;
    status->mtime_nanoseconds = (int64_t)st.st_mtim.tv_nsec;
    status->mode = (uint16_t)st.st_mode;
    status->uid = (uint16_t)st.st_uid;
    status->gid = (uint16_t)st.st_gid;
    status->device = (uint64_t)st.st_dev;
    status->inode = (uint64_t)st.st_ino;
}

int file_status(const char* path, FileStatus* status) {
    char host[HOST_PATH_SIZE];
    struct stat st;
    std::memset(status, 0, sizeof *status);
    if (::stat(host_path(path, host), &st) != 0) {
        status->cause = errno;
        return 0;
    }
    take_status(st, status);
    return 1;
}

int stream_status(FILE* stream, FileStatus* status) {
    struct stat st;
    std::memset(status, 0, sizeof *status);
    if (::fstat(fileno(stream), &st) != 0) {
        status->cause = errno;
        return 0;
    }
    take_status(st, status);
    return 1;
}

int handle_status(int handle, FileStatus* status) {
    struct stat st;
    std::memset(status, 0, sizeof *status);
    if (::fstat(handle, &st) != 0) {
        status->cause = errno;
        return 0;
    }
    take_status(st, status);
    return 1;
}

int open_regular_handle(const char* path, FileStatus* opened) {
    char host[HOST_PATH_SIZE];
    std::memset(opened, 0, sizeof *opened);
    int handle = ::open(host_path(path, host), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (handle < 0) {
        opened->cause = errno;
        return -1;
    }
    if (!handle_status(handle, opened) || !opened->is_regular) {
        ::close(handle);
        return -1;
    }
    return handle;
}

FILE* open_regular_file(const char* path, FileStatus* opened) {
    int handle = open_regular_handle(path, opened);
    if (handle < 0) return nullptr;
    // Reads of a regular file never wait anyway; the flag goes so that none is ever cut short.
    int flags = ::fcntl(handle, F_GETFL);
    FILE* stream = flags >= 0 && ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(handle, "rb") : nullptr;
    if (stream == nullptr) {
        opened->cause = errno;
        ::close(handle);
    }
    return stream;
}

Outcome change_directory(const char* path) {
    char host[HOST_PATH_SIZE];
    return outcome_of(::chdir(host_path(path, host)));
}

Outcome current_directory(char* buffer, size_t size) {
    return Outcome{::getcwd(buffer, size) != nullptr ? 0 : errno};
}

Outcome make_directory(const char* path) {
    char host[HOST_PATH_SIZE];
    return outcome_of(::mkdir(host_path(path, host), 0777));
}

Outcome remove_directory(const char* path) {
    char host[HOST_PATH_SIZE];
    return outcome_of(::rmdir(host_path(path, host)));
}

Outcome delete_file(const char* path) {
    char host[HOST_PATH_SIZE];
    return outcome_of(::unlink(host_path(path, host)));
}

// Times past early 2038 travel through stat, utimes, localtime_r and mktime unchanged.
static_assert(sizeof(time_t) >= 8, "file times need a 64-bit time_t");

Outcome set_file_time(const char* path, int64_t time_value) {
    char host[HOST_PATH_SIZE];
    struct timeval times[2];
    times[0].tv_sec = (time_t)time_value;
    times[0].tv_usec = 0;
    times[1] = times[0];
    return outcome_of(::utimes(host_path(path, host), times));
}

Outcome set_stream_length(FILE* stream, int64_t length) {
    if (std::fflush(stream) != 0) return Outcome{errno};
    return outcome_of(::ftruncate(fileno(stream), (off_t)length));
}

OpenedStream open_scratch_file() {
    const char* directory = std::getenv("TMP");
    if (directory == nullptr || directory[0] == '\0') directory = ".";
    char host[HOST_PATH_SIZE];
    host_path(directory, host);
    int handle = ::open(host, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle < 0) {
        // A file system without unnamed files: a named one, unnamed at once.
        std::string name = std::string(host) + "/lhXXXXXX";
        handle = ::mkostemp(name.data(), O_CLOEXEC);
        if (handle < 0) return {nullptr, errno};
        ::unlink(name.c_str());
    }
    FILE* stream = ::fdopen(handle, "w+b");
    if (stream == nullptr) {
        int cause = errno;
        ::close(handle);
        return {nullptr, cause};
    }
    return {stream, 0};
}

OpenedStream open_bytes_for_reading(const void* data, size_t size) {
    // An empty buffer is not accepted by every C library: the null device reads as empty.
    FILE* stream = size == 0 ? std::fopen("/dev/null", "rb") : ::fmemopen(const_cast<void*>(data), size, "rb");
    if (stream == nullptr) return {nullptr, errno};
    return {stream, 0};
}

namespace {

struct PrefixedStream {
    char prefix[PREFIX_LIMIT];
    size_t size;
    size_t taken;
    FILE* rest;
};

ssize_t read_prefixed(void* cookie, char* buffer, size_t size) {
    PrefixedStream* stream = static_cast<PrefixedStream*>(cookie);
    if (stream->taken < stream->size) {
        size_t count = std::min(size, stream->size - stream->taken);
        std::memcpy(buffer, stream->prefix + stream->taken, count);
        stream->taken += count;
        return (ssize_t)count;
    }
    size_t got = std::fread(buffer, 1, size, stream->rest);
    if (got == 0 && std::ferror(stream->rest)) return -1;
    return (ssize_t)got;
}

// A run reads one archive: its stream lives here, where a run that ends on a fatal path
// without closing it still finds it. Any further one comes from the heap.
PrefixedStream the_prefixed;
bool the_prefixed_taken = false;

PrefixedStream* take_prefixed() {
    if (!the_prefixed_taken) {
        the_prefixed_taken = true;
        return &the_prefixed;
    }
    return new (std::nothrow) PrefixedStream;
}

void give_back_prefixed(PrefixedStream* stream) {
    if (stream == &the_prefixed) the_prefixed_taken = false;
    else delete stream;
}

int close_prefixed(void* cookie) {
    PrefixedStream* stream = static_cast<PrefixedStream*>(cookie);
    int result = stream->rest == stdin ? 0 : std::fclose(stream->rest);
    give_back_prefixed(stream);
    return result;
}

}  // namespace

OpenedStream stream_with_prefix(FILE* rest, const void* bytes, size_t size) {
    if (size > PREFIX_LIMIT) return {nullptr, EINVAL};
    PrefixedStream* stream = take_prefixed();
    if (stream == nullptr) return {nullptr, ENOMEM};
    std::memcpy(stream->prefix, bytes, size);
    stream->size = size;
    stream->taken = 0;
    stream->rest = rest;
    FILE* prefixed = fopencookie(stream, "rb", cookie_io_functions_t{read_prefixed, nullptr, nullptr, close_prefixed});
    if (prefixed == nullptr) {
        int cause = errno;
        give_back_prefixed(stream);
        return {nullptr, cause};
    }
    return {prefixed, 0};
}

int stream_is_standard_input(FILE* stream) {
    struct stat a, b;
    if (::fstat(fileno(stream), &a) != 0 || ::fstat(STDIN_FILENO, &b) != 0) return 0;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino ? 1 : 0;
}

OpenedHandle divert_standard_output() {
    std::fflush(stdout);
    int kept = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (kept < 0) return OpenedHandle{-1, errno};
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        OpenedHandle failed{-1, errno};
        ::close(kept);
        return failed;
    }
    return OpenedHandle{kept, 0};
}

Outcome write_all(int handle, const void* data, size_t count) {
    const char* bytes = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t written = ::write(handle, bytes, count);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return Outcome{errno};
        // A write of nothing would be made again without end: the device takes no more.
        if (written == 0) return Outcome{EIO};
        bytes += written;
        count -= (size_t)written;
    }
    return SUCCEEDED;
}

ReadCount read_handle(int handle, void* data, size_t count) {
    for (;;) {
        ssize_t got = ::read(handle, data, count);
        if (got >= 0) return ReadCount{(int64_t)got, 0};
        int error_code = errno;
        if (error_code == EINTR) continue;
        // A regular file opened without waiting may still refuse a read that would wait
        // (a mandatory lock): from then on it is read waiting.
        int flags = error_code == EAGAIN ? ::fcntl(handle, F_GETFL) : -1;
        if (flags < 0 || (flags & O_NONBLOCK) == 0 || ::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            return ReadCount{-1, error_code};
        }
    }
}

Outcome close_handle(int handle) {
    return outcome_of(::close(handle));
}

const char* null_device_name() {
    return "/dev/null";
}

const char* host_system_name() {
    // Asked once: the system's name does not change while the process runs.
    static struct utsname names;
    static bool known = false;
    if (!known) {
        if (::uname(&names) != 0) std::strcpy(names.sysname, "Linux");
        known = true;
    }
    return names.sysname;
}

// The text belongs to the environment: it is not to be freed or changed. nullptr when the variable
// is unset.
const char* environment_value(const char* name) {
    return std::getenv(name);
}

int64_t current_time() {
    return (int64_t)std::time(nullptr);
}

// Fills the caller's struct instead of the C library's shared one. 0 when the year does not fit in
// the struct.
int local_breakdown(int64_t time_value, struct tm* fields) {
    time_t t = (time_t)time_value;
    return ::localtime_r(&t, fields) != nullptr ? 1 : 0;
}

int stdin_is_terminal() {
    return ::isatty(STDIN_FILENO) ? 1 : 0;
}

int stdout_is_terminal() {
    return ::isatty(STDOUT_FILENO) ? 1 : 0;
}

int stderr_is_terminal() {
    return ::isatty(STDERR_FILENO) ? 1 : 0;
}

int stdout_reader_gone() {
    // A timeout of 0 makes poll answer at once. For a pipe whose reading end is closed it reports
    // POLLERR, so this is learned without writing and raising SIGPIPE.
    struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & (POLLERR | POLLHUP)) != 0 ? 1 : 0;
}

int stdout_is_utf8_terminal() {
    if (!stdout_is_terminal()) return 0;
    // nl_langinfo reports on the locale in force, so the user's is set for the question and "C"
    // put back after it. This changes the whole process for a moment.
    const char* locale = std::setlocale(LC_CTYPE, "");
    int utf8 = locale != nullptr && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

// SIGINT, SIGTERM and SIGHUP: the signals that interrupt the program.
static void interrupt_signals(sigset_t* signals) {
    sigemptyset(signals);
    sigaddset(signals, SIGINT);
    sigaddset(signals, SIGTERM);
    sigaddset(signals, SIGHUP);
}

namespace {

// The steps in progress, on any thread, that an interruption must not cut (a file made
// and registered for removal), and the interruption that came meanwhile: the last step
// to end runs the handler for it. No system call on the way, so a step costs nothing.
std::atomic<int> uncut_steps{0};
std::atomic<int> deferred_signal{0};
std::atomic<int> action_taken{0};
std::atomic<int> steps_closed{0};
void (*interrupt_action)(int) = nullptr;

// Once, on whichever thread comes first; the action ends the process.
void take_interrupt_action(int signal_number) {
    if (action_taken.exchange(1) != 0) {
        for (;;) ::pause();
    }
    if (interrupt_action != nullptr) interrupt_action(signal_number);
}

void on_interrupt_signal(int signal_number) {
    deferred_signal.store(signal_number);
    if (uncut_steps.load() > 0) return;
    take_interrupt_action(signal_number);
}

}  // namespace

bool begin_uncut_step() {
    uncut_steps.fetch_add(1);
    if (deferred_signal.load() == 0 && steps_closed.load() == 0) return true;
    // The run is ending: no step starts any more. After an interruption the handler runs
    // (or has run) on the thread that ends the last step, and the process ends; on a fatal
    // path the thread goes on without its step (the workers are joined).
    end_uncut_step();
    if (steps_closed.load() != 0) return false;
    for (;;) ::pause();
}

void close_uncut_steps() {
    steps_closed.store(1);
    while (uncut_steps.load() > 0) {
    }
}

void end_uncut_step() {
    if (uncut_steps.fetch_sub(1) != 1) return;
    int signal_number = deferred_signal.load();
    if (signal_number != 0) take_interrupt_action(signal_number);
}

void install_interrupt_handler(void (*handler)(int)) {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    interrupt_action = handler;
    action.sa_handler = on_interrupt_signal;
    interrupt_signals(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGHUP, &action, nullptr);
}

void emergency_exit(const char* message) {
    size_t length = 0;
    while (message[length] != '\0') ++length;
    ssize_t ignored = ::write(STDERR_FILENO, message, length);
    (void)ignored;
    ::_exit(1);
}

int file_identity(const char* path, uint64_t* device, uint64_t* inode) {
    char host[HOST_PATH_SIZE];
    struct stat st;
    if (::stat(host_path(path, host), &st) != 0) return 0;
    *device = (uint64_t)st.st_dev;
    *inode = (uint64_t)st.st_ino;
    return 1;
}

// Links are followed, so a link and its target are the same file. When either cannot be looked up
// the answer is 0.
int same_file(const char* a, const char* b) {
    uint64_t device_a, inode_a, device_b, inode_b;
    if (!file_identity(a, &device_a, &inode_a) || !file_identity(b, &device_b, &inode_b)) return 0;
    return device_a == device_b && inode_a == inode_b;
}

void hold_interrupts(int hold) {
    // Holds nest: a short sequence inside a longer held one must not release it early.
    static int depth = 0;
    // For hold, hold, release, release the depth goes 1, 2, 1, 0: only the first call blocks and
    // only the last one unblocks. A signal that arrived in between is delivered then.
    if (!hold && depth > 0 && --depth > 0) return;
    if (hold && depth++ > 0) return;
    sigset_t signals;
    interrupt_signals(&signals);
    ::sigprocmask(hold ? SIG_BLOCK : SIG_UNBLOCK, &signals, nullptr);
}

// Changes only the calling thread's mask, so the signals go to a thread that still accepts them.
void block_interrupts_in_thread() {
    sigset_t signals;
    interrupt_signals(&signals);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

namespace {

struct StartedThread {
    pthread_t id;
    void (*job)(void*);
    void* argument;
};

void* run_started_thread(void* started) {
    StartedThread* thread = static_cast<StartedThread*>(started);
    thread->job(thread->argument);
    return nullptr;
}

}  // namespace

void* start_thread_without_interrupts(void (*job)(void* argument), void* argument) {
    StartedThread* thread = new (std::nothrow) StartedThread{pthread_t(), job, argument};
    if (thread == nullptr) return nullptr;
    // The new thread starts with its creator's mask: blocked here, the signals never reach it.
    sigset_t signals, before;
    interrupt_signals(&signals);
    ::pthread_sigmask(SIG_BLOCK, &signals, &before);
    int failed = ::pthread_create(&thread->id, nullptr, run_started_thread, thread);
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed != 0) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void join_thread(void* started) {
    StartedThread* thread = static_cast<StartedThread*>(started);
    ::pthread_join(thread->id, nullptr);
    delete thread;
}

int usable_processors() {
    // The processors this process may run on (taskset, a container's CPU set), which may be
    // far fewer than those online.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        int count = CPU_COUNT(&allowed);
        if (count >= 1) return count;
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online >= 1 ? (int)online : 1;
}

unsigned creation_mask() {
    // Read once: nothing in the program sets the mask, and reading it means setting it for
    // a moment, which a file created meanwhile by another thread would get.
    static const unsigned mask = [] {
        mode_t m = ::umask(0);
        ::umask(m);
        return (unsigned)m;
    }();
    return mask;
}

unsigned default_permissions() {
    // A mask of 022 gives 0644.
    return 0666u & ~creation_mask();
}

Outcome set_stream_permissions(FILE* stream, unsigned permission_bits) {
    return outcome_of(::fchmod(fileno(stream), (mode_t)(permission_bits & 07777)));
}

Outcome copy_stream_owner(FILE* stream, const char* path) {
    char host[HOST_PATH_SIZE];
    struct stat st;
    if (::stat(host_path(path, host), &st) != 0) return Outcome{errno};
    return outcome_of(::fchown(fileno(stream), st.st_uid, st.st_gid));
}
