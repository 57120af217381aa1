// The system's directory search: the names of a directory's entries one by one.
#pragma once

// With a directory path, starts a new search and gives its first name; with nullptr, the
// next name of the current search. nullptr at the end (the search is then closed); an
// error ends the search the same way (find_failure tells which). Every entry but "." and ".." is found, hidden ones
// included; on a FAT file system the names come back in lower case. Only one search is in
// progress at a time: starting one closes the one before.
const char* find_entry(const char* directory);
// Why the last search ended: 0 at its normal end, else the errno of the open or read of
// the directory that failed (then the names found are not all of them).
int find_failure();
