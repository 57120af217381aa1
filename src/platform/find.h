// The system's directory search: the names of a directory's entries.
#pragma once
#include <string>
#include <vector>

// The names of every entry of directory but "." and ".." (hidden ones included; on a FAT
// file system in lower case), in the order the system gives them, read whole in one pass so
// that the list cannot change while a caller works through it. 0, or the error code of the
// open or read of the directory that failed: then names is left empty, since what was found
// would pass for all of them.
int list_directory(const char* directory, std::vector<std::string>* names);
