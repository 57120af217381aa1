// Opening the archive and the files the commands read, or ending the run naming them.
#pragma once
#include <cstdio>

// Opens path or ends the run naming it.
FILE* open_or_die(const char* path, const char* mode);
// Opens settings.archive_name for reading. When that fails and the name can be completed
// with ".lzh", the completed name becomes settings.archive_name and is opened instead.
// nullptr (errno from the last open) when neither opens.
FILE* open_archive_completing();
// The same for the list and extract commands, which end the run when it cannot be opened.
FILE* open_archive_or_die();
// Skips the program code of a self-extracting archive (named .exe or .com) to its first
// member header. The scan reads ahead and comes back by seeking, so an archive that cannot
// seek (a pipe) ends the run with a message instead of being read from the wrong place.
void skip_program_code(FILE* archive);
