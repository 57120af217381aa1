// Whether a name stands for a symbolic link itself.
#pragma once

// 1 when the last component of path (trailing separators ignored) is a symbolic link.
int is_symbolic_link(const char* path);
