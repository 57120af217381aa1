// Output files and directories of extraction, with the overwrite question. Every path is
// resolved beneath the current directory without following a symbolic link. A file where
// nothing stands is made under its name in one step (the exclusive creation is the check
// that nothing stands there) and removed again when the member fails; over an existing
// file the data is written under no name (or a temporary one) beside it and given the name
// only when complete: the existing file is replaced in one step, never written through
// (another hard link to it keeps its content), and stays as it was when the member fails.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/new_file.h"
#include "platform/pending_file.h"

// Texts after the name of a member that report_refused reports: it would be written
// outside the current directory (a ".." component, or a symbolic link on its way or at its
// name), or over the archive that is being read.
constexpr char UNSAFE_PATH_TEXT[] = " - Unsafe path, skipped";
constexpr char ARCHIVE_ITSELF_TEXT[] = " - Is the archive itself, skipped";
// After the name of a member whose name is taken by a directory (or another non-file).
constexpr char NOT_A_FILE_TEXT[] = " - not a regular file stands there, skipped";
// After the name of an existing file when standard input holds the archive, not answers.
constexpr char STDIN_IS_ARCHIVE_TEXT[] =
    " - not overwritten: standard input holds the archive (give f or --skip-existing)";
// After the name of an existing file when standard input ended before an answer.
constexpr char NO_ANSWER_TEXT[] = " - not overwritten: no answer on standard input";
// A member whose Unix mode says symbolic link, device, pipe, socket or no type at all.
constexpr char NOT_FILE_OR_DIRECTORY_TEXT[] = " - neither a file nor a directory, skipped";

// Opens the directory of name (all of it when whole, else up to its last separator),
// making the missing levels ("Making Directory" for each one made, deepest first, unless
// quiet). A handle (DIRECTORY_HERE for the current directory itself), or -1 after the
// message: the unsafe path, or the name with the system's reason. With made_ahead, the
// levels made are kept there to be reported at the member's turn instead (and registered
// for removal by the fatal paths until then); a failure then says nothing and takes the
// levels it made away again, so that the turn finds everything as it was.
int open_member_directory(const char* name, bool whole, std::vector<std::string>* made_ahead = nullptr);
// The member's turn has come: its levels made ahead stay and are reported.
void report_directories_made_ahead(const std::vector<std::string>& made);
void close_member_directory(int directory);

// After the name of an existing file that --skip-existing leaves alone.
constexpr char SKIPPED_EXISTING_TEXT[] = " - exists, not overwritten";

struct KeptDirectory {
    std::string path;  // as the member names it
    int handle;
    int users;  // output files and files made ahead that hold it
    uint64_t last_use;
};

// The output files of one extraction: what they must not overwrite, the answer "All" to
// the question, and the directories kept open for them.
struct OutputFiles {
    // The archive as named from the current directory (extraction may have moved to
    // another one, --directory): no member overwrites it.
    const char* archive = "";
    bool archive_from_stdin = false;  // standard input holds the archive, not answers
    bool overwrite_all = false;       // "All" was answered: no more questions
    // Between begin_output_files and end_output_files, the directories of output files are
    // kept open for the members after them (the members of one directory mostly follow each
    // other): each is resolved beneath the current directory once. Extraction only adds
    // files and directories below them, so a handle stays the directory that its path
    // names. Outside, every file opens its own.
    bool active = false;
    uint64_t uses = 0;
    std::vector<KeptDirectory> kept;
};
void begin_output_files(OutputFiles* files);
void end_output_files(OutputFiles* files);

// The directory of name (up to its last separator) if it exists already, kept open for a
// file to be made in it ahead of its turn: nothing is made and nothing reported. -1 when
// it is not there, cannot be reached safely, or too many are kept; else a handle to give
// back with release_output_directory.
int take_existing_output_directory(OutputFiles* files, const char* name);
// The same for a directory that is missing: made ahead (open_member_directory's made_ahead),
// and kept. -1 when it cannot be made so, with nothing made.
int make_output_directory_ahead(OutputFiles* files, const char* name, std::vector<std::string>* made);
void release_output_directory(OutputFiles* files, int directory);

struct OutputFile {
    OutputFiles* files; // of the extraction it belongs to
    int directory;      // holds the file (kept, or opened for it)
    const char* leaf;   // its name there, inside the name given to open_output_file
    bool in_place;      // nothing stood at the name: the file is made under it
    struct {
        FILE* stream;   // where the data goes
        int handle;     // the file's descriptor, for its time
    } file;
    NewFile made;         // in place: named from the start, removed unless committed
    PendingFile pending;  // else: the data, until commit_output_file names it
};
// The output file of a member, asking before an existing file is overwritten (unless
// force, or "All" was answered), made with the permission bits (less the process's mask).
// False when the member is to be skipped: declined, or after the message (a directory or
// other non-file at the name, unsafe path, the archive itself, or what the system says).
bool open_output_file(OutputFiles* files, const char* name, OutputFile* output, unsigned permissions = 0666);
// Gives the complete file its name; false after the message naming it.
bool commit_output_file(const char* name, OutputFile* output);
// Drops a file that was not committed (nothing of it stays) and lets its directory go.
void close_output_file(OutputFile* output);
