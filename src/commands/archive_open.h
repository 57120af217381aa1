// Opening the archive and the files the commands read, or ending the run naming them.
#pragma once
#include <cstdint>
#include <cstdio>

#include "platform/host.h"

// Opens path or ends the run naming it.
FILE* open_or_die(const char* path, const char* mode);
// Opens settings.archive_name for reading. When that fails and the name can be completed
// with ".lzh", the completed name becomes settings.archive_name and is opened instead.
// No stream (the reason of the last open) when neither opens.
OpenedStream open_archive_completing();
// The same for the list and extract commands, which end the run when it cannot be opened.
// The archive "-" is standard input (a terminal is refused), which is then read from its
// start to its end, never by seeking; settings.archive_from_stdin tells it.
FILE* open_archive_or_die();
// True for the archive name "-": standard input, or for a and c standard output.
bool is_standard_stream_name(const char* name);
// True when the archive stream cannot seek (a pipe): it is read front to back only.
bool archive_is_sequential(FILE* archive);
// Moves the archive past count bytes of member data: by seeking, or, where it cannot seek,
// by reading and dropping them. Past the end of the file the next header read sees the end.
void skip_member_data(FILE* archive, int64_t count);
// Ends the run with "NAME: not an LZH archive (looks like a zip file)" when the archive,
// from where the stream stands, is a file of another format by its first bytes. Gives the
// stream to read the archive from: the same one, back where it stood, or for an archive
// that cannot seek (a pipe) one that gives the bytes looked at and then the rest.
FILE* refuse_foreign_archive(FILE* archive);
// Skips the program code of a self-extracting archive (named .exe or .com) to its first
// member header. The scan reads ahead and comes back by seeking, so an archive that cannot
// seek (a pipe) ends the run with a message instead of being read from the wrong place; one
// in which the scan finds no header ends it with "NAME: not an LZH archive".
void skip_program_code(FILE* archive);
