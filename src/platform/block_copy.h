// Copying a part of one file into another inside the kernel, where the file systems allow
// it: no bytes pass through the process.
#pragma once
#include <cstdint>
#include <cstdio>

// Copies count bytes of from, starting at its byte from_offset, to the position of to (a
// stream open for writing, flushed first), and leaves to positioned after them; from's
// position is not used or changed. Returns the bytes copied: fewer than count when the
// kernel would not copy them (errno set) or from ended early (errno 0): the caller copies
// what is left another way, which also reports a real failure. -1 (errno set) when to
// could not be flushed or positioned: a failed write.
int64_t copy_in_kernel(FILE* from, int64_t from_offset, FILE* to, int64_t count);
