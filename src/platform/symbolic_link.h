// Whether a name stands for a symbolic link itself.
#pragma once

// 1 when the last component of path (trailing separators ignored) is a symbolic link.
int is_symbolic_link(const char* path);
// 1 when a directory on the way to the last component of path ("d" of "d/sub/f") is a
// symbolic link, so that path names a file that lies elsewhere than it reads.
int crosses_symbolic_link(const char* path);
