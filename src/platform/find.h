// The system's directory search: the names of a directory's entries one by one.
#pragma once

// With a directory path, starts a new search and gives its first name; with nullptr, the
// next name of the current search. nullptr at the end (the search is then closed).
const char* find_entry(const char* directory);
