// The system's directory search: the names of a directory's entries one by one.
#pragma once

// With a directory path, starts a new search and gives its first name; with nullptr, the
// next name of the current search. nullptr at the end (the search is then closed); an
// error ends the search the same way. Every entry but "." and ".." is found, hidden ones
// included; on a FAT file system the names come back in lower case. Only one search is in
// progress at a time: starting one closes the one before.
const char* find_entry(const char* directory);
