// Shell patterns and folders over member names and gathered paths. "/" and "\\" are the
// same separator, and letters compare as the one order of names compares them (A-Z as a-z).
// In a pattern "*" stands for any run of characters within one component, "**" for any run
// across components ("**/" also for none: "**/*.c" matches a.c), "?" for one character and
// "[...]" for one character of a set ("[!...]" or "[^...]": not of it; "a-z" a range); none
// of these but "**" matches a separator. A "[" without its "]" is the character itself.
#pragma once

// True when text holds "*", "?" or "[": it is read as a pattern.
bool has_pattern_characters(const char* text);
// True when the whole path matches pattern. Separators at the end of either (a directory
// member's name, a typed "dir/") do not count.
bool pattern_matches(const char* pattern, const char* path);
// True when path lies beneath folder: it begins with folder (separators at its end aside)
// and a separator.
bool path_beneath(const char* folder, const char* path);
