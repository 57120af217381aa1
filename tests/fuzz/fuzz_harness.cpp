/*
 * Prepares the program to run inside the fuzz process, with fresh settings, a hook that turns a
 * fatal error into a jump, and stdio streams over memory. The hook jumps to the latest setjmp on
 * the shared buffer, so a body must call setjmp in a still active function before anything that
 * can fail fatally.
 */
#include <cerrno>
#include <cstdio>

#include "base/messages.h"
#include "base/settings.h"
#include "fuzz_bodies.h"

jmp_buf fuzz_fatal_jump;

static void leave_fatal_path() {
    std::longjmp(fuzz_fatal_jump, 1);
}

void fuzz_prepare() {
    reset_settings();
    settings_for_parsing().quiet = 1;
    set_fatal_hook(leave_fatal_path);
    errno = 0;
}

bool fuzz_fail(const char* what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what);
    return false;
}

FILE* fuzz_memory_input(const uint8_t* data, size_t size) {
    static uint8_t empty[1];
    return fmemopen(size == 0 ? empty : const_cast<uint8_t*>(data), size, "rb");
}

static ssize_t keep_written(void* cookie, const char* bytes, size_t size) {
    auto* kept = static_cast<std::vector<uint8_t>*>(cookie);
    kept->insert(kept->end(), bytes, bytes + size);
    // A smaller count would make stdio report a write error.
    return (ssize_t)size;
}

FILE* fuzz_keeping_output(std::vector<uint8_t>* kept) {
    cookie_io_functions_t io = {nullptr, keep_written, nullptr, nullptr};
    // Without a close function the vector stays the caller's, and it must outlive the stream.
    return fopencookie(kept, "wb", io);
}
