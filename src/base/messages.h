// The message family: every diagnostic of the program, and the one fatal exit path.
#pragma once

// program_name, a blank, then "kind text" or, after a failed system call, "text: reason".
// Every such message reports a problem (see note_problem).
void show_message(const char* kind, const char* text);
// The same line for news that is no problem ("Making Directory"): the exit status stays.
void show_notice(const char* kind, const char* text);
// Marks the run as one that reported a non-fatal error or warning: a command that still
// runs to its end then exits with EXIT_PROBLEM instead of 0, so that scripts can tell.
void note_problem();
void warning(const char* text);
// "Error:" with name followed by reason (which starts with its own separator, e.g.
// " - too large"), always in the plain form: no system reason applies.
void report_refused(const char* name, const char* reason);
// program_name, a blank, name, ": " and reason, a line of the system-error form with a
// reason of the program's own; a problem like show_message.
void report_reason(const char* name, const char* reason);
constexpr char NOT_IN_ARCHIVE_TEXT[] = "not in the archive";
[[noreturn]] void fatal_error(const char* text);
// report_reason's line, then the end of the run as fatal_error ends it.
[[noreturn]] void fatal_reason(const char* name, const char* reason);
[[noreturn]] void read_failure();   // fatal_error(settings.reading_name)
[[noreturn]] void write_failure();  // fatal_error(settings.writing_name)
// A routine run before each diagnostic is written (a notice, a problem or the fatal error),
// never inside itself; nullptr for none. The walk of an archive that decodes members ahead
// sets it, so that the members before a damaged header or the archive's cut end are
// reported before what the header causes, as when each member is done before the next
// header is read. errno is kept across it (and cleared while it runs).
void set_message_prelude(void (*prelude)(void* context), void* context);
// A routine that fatal_error calls after the message, before anything else: the driver's
// removal of the temporary archive (none by default).
void set_fatal_cleanup(void (*cleanup)());
// A routine that fatal_error calls just before the process ends (none by default). An
// in-process harness that runs archive code on arbitrary input leaves the fatal path
// through it instead of ending the process.
void set_fatal_hook(void (*hook)());
