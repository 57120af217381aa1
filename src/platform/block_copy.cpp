/*
 * Copies a byte range between two streams' files with copy_file_range, keeping the output stream's
 * position in step with what the kernel wrote.
 */
#include "platform/block_copy.h"

#include <cerrno>
#include <sys/types.h>
#include <unistd.h>

KernelCopy copy_in_kernel(FILE* from, int64_t from_offset, FILE* to, int64_t count) {
    if (count <= 0) return KernelCopy{0, 0};
    // Buffered bytes must reach the file first, since the kernel writes behind the stream's back.
    if (std::fflush(to) != 0) return KernelCopy{-1, errno};
    off_t to_start = ::ftello(to);
    if (to_start < 0) return KernelCopy{-1, errno};
    off_t in = (off_t)from_offset;
    off_t out = to_start;
    int64_t copied = 0;
    while (copied < count) {
        int64_t left = count - copied;
        ssize_t step = ::copy_file_range(fileno(from), &in, fileno(to), &out, (size_t)(left < (1 << 30) ? left : (1 << 30)), 0);
        if (step < 0 && errno == EINTR) continue;
        // Zero means the input has ended; an error also just ends the loop, leaving a short count.
        if (step <= 0) break;
        copied += step;
    }
    // The stream takes up where the kernel stopped writing.
    if (::fseeko(to, to_start + (off_t)copied, SEEK_SET) != 0) return KernelCopy{-1, errno};
    return KernelCopy{copied, 0};
}
