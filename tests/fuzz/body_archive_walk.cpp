/*
 * Lists one input as an archive twice: from its first byte, then from where the prefix scan leaves
 * the stream. After each accepted header the walk checks the stream position, the name's
 * terminator and the level. Each pass arms its own jump, so a fatal exit ends only that pass and
 * counts as held, and a broken property in the first pass skips the second.
 */
#include <cstring>

#include "base/settings.h"
#include "commands/list.h"
#include "format/header.h"
#include "format/header_levels.h"
#include "format/naming.h"
#include "fuzz_bodies.h"

// One pass of the member loop that the list command runs, checking what read_header
// promises after each header it accepts.
static bool walk_headers(FILE* in) {
    EntryHeader header;
    ListClock clock;
    HeaderWalk walk("");
    for (;;) {
        long start = std::ftell(in);
        if (!read_header(in, &header, &walk)) return true;
        if (std::ftell(in) != start + (long)header.header_length) return fuzz_fail("read_header did not stop at the member data");
        if (std::memchr(header.name, 0, sizeof header.name) == nullptr) return fuzz_fail("member name without terminator");
        if (header.level > 2) return fuzz_fail("a header of an unknown level was accepted");
        print_sizes(header.packed_size, header.original_size);
        print_time(header.mtime, &clock);
        std::printf(" %s\n", header.name);
        // A negative size would walk backwards; this walk only ever moves forward.
        if (header.packed_size < 0 || std::fseek(in, header.packed_size, SEEK_CUR) != 0) return true;
    }
}

static bool walk_pass(const uint8_t* data, size_t size, bool behind_prefix) {
    fuzz_prepare();
    settings_for_parsing().verbose_list = behind_prefix ? 1 : 0;
    FILE* in = fuzz_memory_input(data, size);
    // Set between setjmp and a possible longjmp; without volatile its value after the jump would
    // be indeterminate.
    volatile bool held = true;
    if (setjmp(fuzz_fatal_jump) == 0) {
        if (behind_prefix) {
            bool found = skip_self_extract_prefix(in, "");
            long at = std::ftell(in);
            if (!found && at != 0) held = fuzz_fail("a failed prefix scan moved the stream");
            bool level2 = found && at >= 0 && is_level2_header(data + at, size - (size_t)at);
            // A first byte of 20 or less passes only where is_level2_header agrees. The range
            // tests stand before data[at], so the byte is read only inside the input.
            if (found && (at < 0 || (size_t)at >= size || (data[at] <= 20 && !level2))) {
                held = fuzz_fail("the prefix scan stopped off a header");
            }
        }
        if (held) held = walk_headers(in);
    }
    // Reached after a fatal exit too, so the stream is closed on both ways out.
    std::fclose(in);
    return held;
}

bool fuzz_archive_walk(const uint8_t* data, size_t size) {
    return walk_pass(data, size, false) && walk_pass(data, size, true);
}
