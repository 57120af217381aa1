#include "platform/new_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/host.h"

namespace {

// One slot for each file made and not kept yet: the file being written in turn and those
// the workers made ahead of the walk. A slot goes FREE -> CLAIMED (its name is being
// written, the file not made yet) -> MADE (the file exists and is ours) -> FREE. Only MADE
// files are removed by the fatal paths.
enum SlotState { FREE, CLAIMED, MADE };
constexpr int SLOT_COUNT = NEW_FILES_AT_ONCE;
struct Slot {
    std::atomic<int> state{FREE};
    int directory;
    char name[NAME_MAX + 1];
};
Slot slots[SLOT_COUNT];
// Where the search for a free slot starts: after the last one taken, so that a run of
// files does not walk the taken ones again and again.
std::atomic<int> next_slot{0};

// A free slot claimed for name, or -1 with the cause in *cause.
int claim_slot(int directory, const char* name, int* cause) {
    size_t length = std::strlen(name);
    if (length > NAME_MAX) {
        *cause = ENAMETOOLONG;
        return -1;
    }
    int start = next_slot.load(std::memory_order_relaxed);
    for (int step = 0; step < SLOT_COUNT; ++step) {
        int i = (start + step) % SLOT_COUNT;
        int expected = FREE;
        if (!slots[i].state.compare_exchange_strong(expected, CLAIMED)) continue;
        slots[i].directory = directory;
        std::memcpy(slots[i].name, name, length + 1);
        next_slot.store((i + 1) % SLOT_COUNT, std::memory_order_relaxed);
        return i;
    }
    *cause = EMFILE;
    return -1;
}

// A failure is a short count of none, with the cause in errno, where the C library looks
// for it: it miscounts a -1 when it writes a large block straight through.
ssize_t write_handle(void* cookie, const char* data, size_t count) {
    Outcome written = write_all((int)(intptr_t)cookie, data, count);
    if (!written.failed()) return (ssize_t)count;
    errno = written.cause;
    return 0;
}

// Directories made ahead, the same way; ordered by when they were made.
constexpr int DIRECTORY_SLOT_COUNT = 256;
struct DirectorySlot {
    std::atomic<int> state{FREE};
    uint64_t order;
    char path[HOST_PATH_SIZE];
};
DirectorySlot directory_slots[DIRECTORY_SLOT_COUNT];
uint64_t directories_made = 0;  // walk only

}  // namespace

Outcome new_directory_made(const char* path) {
    size_t length = std::strlen(path);
    for (DirectorySlot& slot : directory_slots) {
        if (length >= sizeof slot.path || slot.state.load() != FREE) continue;
        std::memcpy(slot.path, path, length + 1);
        slot.order = ++directories_made;
        slot.state.store(MADE);
        return SUCCEEDED;
    }
    return {ENFILE};
}

void new_directory_keep(const char* path) {
    for (DirectorySlot& slot : directory_slots) {
        if (slot.state.load() == MADE && std::strcmp(slot.path, path) == 0) {
            slot.state.store(FREE);
            return;
        }
    }
}

Outcome new_file_create(NewFile* file, int directory, const char* name, unsigned permissions) {
    file->directory = directory;
    file->handle = -1;
    file->stream = nullptr;
    int cause = 0;
    file->slot = claim_slot(directory, name, &cause);
    if (file->slot < 0) return {cause};
    Slot& slot = slots[file->slot];
    // An interruption between the creation and the slot's MADE would leave the file behind:
    // it waits for the end of the step instead.
    if (!begin_uncut_step()) {
        slot.state.store(FREE);
        file->slot = -1;
        return {EINTR};
    }
    int handle = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          (mode_t)(permissions & 0777));
    cause = handle >= 0 ? 0 : errno;
    slot.state.store(handle >= 0 ? MADE : FREE);
    end_uncut_step();
    if (handle < 0) {
        file->slot = -1;
        return {cause};
    }
    file->handle = handle;
    return SUCCEEDED;
}

Outcome new_file_stream(NewFile* file) {
    // A stream of the C library would ask for the handle's flags and status first.
    cookie_io_functions_t functions{};
    functions.write = write_handle;
    file->stream = ::fopencookie((void*)(intptr_t)file->handle, "wb", functions);
    if (file->stream == nullptr) return {errno};
    return SUCCEEDED;
}

Outcome new_file_write(NewFile* file, const void* data, size_t count) {
    return write_all(file->handle, data, count);
}

Outcome new_file_finish(NewFile* file) {
    int cause = 0;
    if (file->stream != nullptr) {
        // The stream does not own the handle.
        if (std::fclose(file->stream) != 0) cause = errno;
        file->stream = nullptr;
    }
    if (file->handle >= 0 && ::close(file->handle) != 0 && cause == 0) cause = errno;
    file->handle = -1;
    return {cause};
}

void new_file_keep(NewFile* file) {
    if (file->slot >= 0) slots[file->slot].state.store(FREE);
    file->slot = -1;
}

Outcome new_file_close(NewFile* file) {
    Outcome result = new_file_finish(file);
    if (file->slot >= 0) {
        Slot& slot = slots[file->slot];
        ::unlinkat(slot.directory, slot.name, 0);
        slot.state.store(FREE);
        file->slot = -1;
    }
    return result;
}

void remove_new_files() {
    // A file that another thread is making now is registered before this looks.
    close_uncut_steps();
    for (Slot& slot : slots) {
        if (slot.state.load() != MADE) continue;
        ::unlinkat(slot.directory, slot.name, 0);
        slot.state.store(FREE);
    }
    for (;;) {
        DirectorySlot* last = nullptr;
        for (DirectorySlot& slot : directory_slots) {
            if (slot.state.load() == MADE && (last == nullptr || slot.order > last->order)) last = &slot;
        }
        if (last == nullptr) break;
        ::unlinkat(AT_FDCWD, last->path, AT_REMOVEDIR);
        last->state.store(FREE);
    }
}
