// Paths below the extraction directory, resolved so that nothing is ever reached outside it:
// no symbolic link on the way is followed, and no ".." is taken. Paths are relative, with
// "/" or "\\" between components; directories are handles (pending_file.h).
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/outcome.h"

// Opens the directory at relative beneath directory: openat2 with RESOLVE_BENEATH and
// RESOLVE_NO_SYMLINKS where the kernel has it, else component by component with
// O_NOFOLLOW | O_DIRECTORY. A handle, or -1 with the cause: ELOOP for a symbolic link on the
// way, EXDEV for a way out, ENOTDIR for a file in the way, ENOENT for a missing component.
OpenedHandle open_directory_beneath(int directory, const char* relative);
// The component-by-component way alone (what kernels without openat2 get).
OpenedHandle open_directory_by_components(int directory, const char* relative);
// Makes the directory name in directory (permissions 0777 less the mask).
Outcome make_directory_at(int directory, const char* name);
// Removes the empty directory name in directory.
Outcome remove_directory_at(int directory, const char* name);

enum EntryKind { ENTRY_MISSING, ENTRY_REGULAR, ENTRY_DIRECTORY, ENTRY_LINK, ENTRY_OTHER };
// What stands at name in directory, a symbolic link not followed (missing when it cannot
// be looked at).
EntryKind entry_kind_at(int directory, const char* name);
// 1 when name in directory is the file that path names (links followed); 0 also when
// either cannot be looked at.
int is_same_file_at(int directory, const char* name, const char* path);

// Access and modification time, and permission bits, of an open file or directory handle.
Outcome set_handle_time(int handle, int64_t time_value);
Outcome set_handle_permissions(int handle, unsigned permission_bits);
// With the read-only bit (0x01) of an attribute word the write permissions go.
Outcome set_handle_attributes(int handle, uint16_t attribute);
int handle_of(FILE* stream);
