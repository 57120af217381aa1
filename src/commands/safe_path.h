// The check that keeps an extracted member's path inside the extraction directory.
#pragma once

enum NameCheck { NAME_BELOW, NAME_HERE, NAME_UNSAFE };

// Keeps name below the current directory: a drive prefix, leading separators and "." or
// empty components are dropped. NAME_HERE when nothing is left (the extraction directory
// itself), NAME_UNSAFE when a ".." component would climb out of it.
NameCheck confine_to_current_directory(char* name);
