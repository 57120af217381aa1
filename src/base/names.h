// The one order of names, and the ".lzh" completion of an archive name.
#pragma once
#include <cstdint>
#include <string>

// Bytes compared unsigned with A-Z folded to a-z; "/" and "\\" compare as the same byte.
int16_t compare_names(const char* a, const char* b);
// The '.' that starts the extension of name's last component, or nullptr when it has none.
char* find_extension(char* name);
// Writes name with its extension replaced by (or extended with) ".lzh" into destination
// (PATH_BUFFER_SIZE bytes); returns 1 when the result differs from name.
int16_t complete_archive_name(char* destination, const char* name);
// Sorts count names by compare_names.
void sort_names(int32_t count, char** names);
// Sorts settings.file_args by compare_names.
void sort_file_args();

// A name as a terminal is to show it: every control character (below 0x20, and 0x7F) as a
// backslash and three octal digits ("\033"), as ls -b does, so that a name cannot move the
// cursor, clear the screen or ring the bell; the C1 controls too: in a UTF-8 name the
// characters U+0080 to U+009F, in any other name every byte 0x80 to 0x9F. The bytes
// unchanged when terminal is false.
std::string shown_name(const char* name, bool terminal);
// The same for what goes to standard output, and to standard error.
std::string on_stdout(const char* name);
std::string on_stderr(const char* name);
