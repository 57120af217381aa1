// The message family: every diagnostic of the program, and the one fatal exit path.
#pragma once

// A message's cause: the error code of the system call whose failure it reports, NO_CAUSE
// when none applies. Every message is given its cause; none reads errno.
constexpr int NO_CAUSE = 0;
// program_name, a blank, then "kind text" or, with a cause, "text: reason" (the reason
// alone for an empty text). Every such message reports a problem (see note_problem).
void show_message(const char* kind, const char* text, int cause);
// The same line for news that is no problem ("Making Directory"): the exit status stays.
void show_notice(const char* kind, const char* text, int cause);
// Marks the run as one that reported a non-fatal error or warning: a command that still
// runs to its end then exits with EXIT_PROBLEM instead of 0, so that scripts can tell.
void note_problem();
// Whether a problem was noted; forget_problems starts over (between unit tests).
bool problem_reported();
void forget_problems();
void warning(const char* text, int cause);
// "Error:" with name followed by reason (which starts with its own separator, e.g.
// " - too large"), always in the plain form: no system reason applies.
void report_refused(const char* name, const char* reason);
// program_name, a blank, name, ": " and reason, a line of the system-error form with a
// reason of the program's own; a problem like show_message.
void report_reason(const char* name, const char* reason);
constexpr char NOT_IN_ARCHIVE_TEXT[] = "not in the archive";
[[noreturn]] void fatal_error(const char* text, int cause);
// report_reason's line, then the end of the run as fatal_error ends it.
[[noreturn]] void fatal_reason(const char* name, const char* reason);
// The files that read_failure and write_failure name: registered by the step that reads
// and writes them for as long as it runs (nullptr: no name); the names registered before
// come back when the record goes out of scope.
struct NamedFiles {
    const char* previous_reading;
    const char* previous_writing;
    NamedFiles(const char* reading, const char* writing);
    ~NamedFiles();
    NamedFiles(const NamedFiles&) = delete;
    NamedFiles& operator=(const NamedFiles&) = delete;
};
// fatal_error naming the registered file being read, or the one being written.
[[noreturn]] void read_failure(int cause);
[[noreturn]] void write_failure(int cause);
// A routine run before each diagnostic is written (a notice, a problem or the fatal error),
// never inside itself; nullptr for none. The walk of an archive that decodes members ahead
// sets it, so that the members before a damaged header or the archive's cut end are
// reported before what the header causes, as when each member is done before the next
// header is read.
void set_message_prelude(void (*prelude)(void* context), void* context);
// Clean-up steps of the fatal path, run newest first after its message, before the process
// ends: what must not outlive the run (workers, which are stopped and joined; temporary
// files, which are removed) registers its step while it exists. A step registered twice
// runs once.
void add_fatal_cleanup(void (*step)());
void remove_fatal_cleanup(void (*step)());
// A routine that fatal_error calls just before the process ends (none by default). An
// in-process harness that runs archive code on arbitrary input leaves the fatal path
// through it instead of ending the process.
void set_fatal_hook(void (*hook)());
