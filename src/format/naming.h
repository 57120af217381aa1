// Names of the archive, its backup, its ".lzh" form and the temporary archive;
// self-extracting archives.
#pragma once
#include <cstdio>

// Copies source into destination (PATH_BUFFER_SIZE bytes) with the extension of its last
// component replaced by (or extended with) extension, which starts with its '.'. Returns
// false when the result did not fit: then the name was cut so that it still ends in the
// extension, and callers that name files with it must refuse it.
bool replace_extension(char* destination, const char* source, const char* extension);
bool make_backup_name(char* destination, const char* archive);  // ".bak"
bool make_lzh_name(char* destination, const char* archive);     // ".lzh"
// True for names ending exactly in ".com" or ".exe" (lower case only).
bool is_self_extracting_name(const char* name);
// True with the stream at the first member header behind the program code;
// false with the stream back where it was. A candidate near the end of the 2048-byte
// block is checked against the header bytes that follow it in the file.
bool skip_self_extract_prefix(FILE* stream, const char* archive_name);
// Fills path (PATH_BUFFER_SIZE bytes) with the template "lhXXXXXX" in the temporary
// directory, "TMP": the rewrite makes its temporary archive in the directory it names. A
// "TMP" too long for the name ends the run.
void make_temp_archive_name(char* path);
