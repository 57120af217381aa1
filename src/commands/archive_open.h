// Opening the archive and the files the commands read, or ending the run naming them.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/settings.h"
#include "platform/host.h"

// Opens path or ends the run naming it.
FILE* open_or_die(const char* path, const char* mode);
// Opens name for reading. When that fails and the name can be completed with ".lzh", the
// completed name (written into completed, PATH_BUFFER_SIZE bytes) is opened instead. *used
// gets the name opened last: name, or completed. No stream (the reason of the last open)
// when neither opens.
OpenedStream open_archive_completing(const char* name, char* completed, const char** used);
// The archive that the list and extract commands read, as open_archive_or_die opened it.
struct OpenedArchive {
    FILE* stream = nullptr;
    const char* name = nullptr;  // as given, or its ".lzh" completion
    bool from_stdin = false;     // standard input holds it: no answer is read there
    int read_cause = 0;          // of a failed read of its first bytes, for the walk to report
    char completed[PATH_BUFFER_SIZE];
    std::unique_ptr<char[]> buffer;  // the stream's buffer, to be kept until it is closed
    OpenedArchive() = default;
    OpenedArchive(const OpenedArchive&) = delete;
    OpenedArchive& operator=(const OpenedArchive&) = delete;
};
// Opens the archive named name for the list and extract commands, completing the name as
// open_archive_completing does, or ends the run naming it. The archive "-" is standard
// input (a terminal is refused), which is then read from its start to its end, never by
// seeking.
void open_archive_or_die(const char* name, OpenedArchive* archive);
// True for the archive name "-": standard input, or for a and c standard output.
bool is_standard_stream_name(const char* name);
// True when the archive stream cannot seek (a pipe): it is read front to back only.
bool archive_is_sequential(FILE* archive);
// Moves the archive past count bytes of member data: by seeking, or, where it cannot seek,
// by reading and dropping them. Past the end of the file the next header read sees the end;
// a failed read ends the run naming the archive.
void skip_member_data(FILE* archive, const char* archive_name, int64_t count);
// Ends the run with "NAME: not an LZH archive (looks like a zip file)" when the archive,
// from where the stream stands, is a file of another format by its first bytes. Gives the
// stream to read the archive from: the same one, back where it stood, or for an archive
// that cannot seek (a pipe) one that gives the bytes looked at and then the rest.
// name: the archive's, for the message. A failed read of those bytes is left for the walk
// to report (where it cannot seek, the stream stays failed): *read_cause gets its cause,
// 0 when they were read.
FILE* refuse_foreign_archive(FILE* archive, const char* name, int* read_cause = nullptr);
// Skips the program code of a self-extracting archive (named .exe or .com) to its first
// member header. The scan reads ahead and comes back by seeking, so an archive that cannot
// seek (a pipe) ends the run with a message instead of being read from the wrong place; one
// in which the scan finds no header ends it with "NAME: not an LZH archive".
void skip_program_code(FILE* archive, const char* name);
