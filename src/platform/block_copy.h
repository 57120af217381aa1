// Copying a part of one file into another inside the kernel, where the file systems allow
// it: no bytes pass through the process.
#pragma once
#include <cstdint>
#include <cstdio>

struct [[nodiscard]] KernelCopy {
    int64_t count;  // the bytes copied, -1 when to could not be flushed or positioned
    int cause;      // the error code of that failure, else 0
};

// Copies count bytes of from, starting at its byte from_offset, to the position of to (a
// stream open for writing, flushed first), and leaves to positioned after them; from's
// position is not used or changed. Fewer than count are copied when the kernel would not
// copy them or from ended early: the caller copies what is left another way, which also
// reports a real failure. A count of -1 is a failed write.
KernelCopy copy_in_kernel(FILE* from, int64_t from_offset, FILE* to, int64_t count);
