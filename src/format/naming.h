// Names of the archive, its backup, its ".lzh" form and the temporary archive;
// self-extracting archives.
#pragma once
#include <cstdio>

void replace_extension(char* destination, const char* source, const char* extension);
void make_backup_name(char* destination, const char* archive);
void make_lzh_name(char* destination, const char* archive);
bool is_self_extracting_name(const char* name);
// True with the stream at the first member header behind the program code;
// false with the stream back where it was.
bool skip_self_extract_prefix(FILE* stream);
// Fills settings.temp_archive_path with the template in the temporary directory.
void make_temp_archive_name();
// Opens path or ends the run naming it.
FILE* open_or_die(const char* path, const char* mode);
// Opens settings.archive_name for reading, completing it with ".lzh" when that is needed
// (the list and extract commands); ends the run when it cannot be opened.
FILE* open_archive_or_die();
