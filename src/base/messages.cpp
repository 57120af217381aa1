#include "base/messages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/names.h"
#include "base/settings.h"

namespace {

// What the messages know of the run: the clean-up steps registered, the files named by a
// failed read or write, whether a problem was reported, and the routine run before each
// diagnostic. Process-wide: a message, and the fatal path behind it, may come from any depth
// of any command (or a worker's report), which has no context of the run to hand over.
struct FatalPath {
    static constexpr int MOST_STEPS = 8;
    void (*steps[MOST_STEPS])() = {};
    int step_count = 0;
    const char* reading = nullptr;
    const char* writing = nullptr;
    void (*hook)() = nullptr;
    bool problem = false;
    void (*prelude)(void*) = nullptr;
    void* prelude_context = nullptr;
    bool prelude_running = false;
};
FatalPath fatal_path;

}  // namespace

void set_message_prelude(void (*prelude)(void* context), void* context) {
    fatal_path.prelude = prelude;
    fatal_path.prelude_context = context;
}

static void run_message_prelude() {
    if (fatal_path.prelude == nullptr || fatal_path.prelude_running) return;
    fatal_path.prelude_running = true;
    fatal_path.prelude(fatal_path.prelude_context);
    fatal_path.prelude_running = false;
}

void add_fatal_cleanup(void (*step)()) {
    for (int i = 0; i < fatal_path.step_count; ++i) {
        if (fatal_path.steps[i] == step) return;
    }
    if (fatal_path.step_count < FatalPath::MOST_STEPS) fatal_path.steps[fatal_path.step_count++] = step;
}

void remove_fatal_cleanup(void (*step)()) {
    for (int i = 0; i < fatal_path.step_count; ++i) {
        if (fatal_path.steps[i] != step) continue;
        for (int j = i + 1; j < fatal_path.step_count; ++j) fatal_path.steps[j - 1] = fatal_path.steps[j];
        --fatal_path.step_count;
        return;
    }
}

NamedFiles::NamedFiles(const char* reading, const char* writing)
    : previous_reading(fatal_path.reading), previous_writing(fatal_path.writing) {
    fatal_path.reading = reading;
    fatal_path.writing = writing;
}

NamedFiles::~NamedFiles() {
    fatal_path.reading = previous_reading;
    fatal_path.writing = previous_writing;
}

void set_fatal_hook(void (*hook)()) {
    fatal_path.hook = hook;
}

void note_problem() {
    fatal_path.problem = true;
}

bool problem_reported() {
    return fatal_path.problem;
}

void forget_problems() {
    fatal_path.problem = false;
}

// The text as standard error shows it (names inside it escaped on a terminal); the bell
// that ends the vocabulary's own texts ("CRC failed\a", "(Moxlo file ?)\a") stays a bell.
static std::string shown_text(const char* text) {
    static const char* const BELL_ENDINGS[] = {"failed\a", "?)\a"};
    size_t length = std::strlen(text);
    for (const char* ending : BELL_ENDINGS) {
        size_t ending_length = std::strlen(ending);
        // The length is tested first, since for a shorter text the pointer would fall before its
        // start.
        if (length >= ending_length && std::strcmp(text + length - ending_length, ending) == 0) {
            return on_stderr(std::string(text, length - 1).c_str()) + "\a";
        }
    }
    return on_stderr(text);
}

void show_notice(const char* kind, const char* shown, int cause) {
    run_message_prelude();
    std::string escaped = shown_text(shown);
    const char* text = escaped.c_str();
    std::fprintf(stderr, "%s ", settings.program_name);
    if (cause == NO_CAUSE) {
        std::fprintf(stderr, "%s %s\n", kind, text);
    } else if (text[0] == '\0') {
        std::fprintf(stderr, "%s\n", std::strerror(cause));
    } else {
        std::fprintf(stderr, "%s: %s\n", text, std::strerror(cause));
    }
    std::fflush(stderr);
}

void show_message(const char* kind, const char* text, int cause) {
    note_problem();
    show_notice(kind, text, cause);
}

void warning(const char* text, int cause) {
    show_message("Warning:", text, cause);
}

void report_refused(const char* name, const char* reason) {
    std::string text = std::string(name) + reason;
    show_message("Error:", text.c_str(), NO_CAUSE);
}

void report_reason(const char* name, const char* reason) {
    run_message_prelude();
    note_problem();
    std::fprintf(stderr, "%s %s: %s\n", settings.program_name, on_stderr(name).c_str(), reason);
    std::fflush(stderr);
}

[[noreturn]] static void end_fatally() {
    // A step that stops workers takes itself off the list; the others stay.
    for (int i = fatal_path.step_count - 1; i >= 0; --i) {
        if (i < fatal_path.step_count) fatal_path.steps[i]();
    }
    // A hook that leaves the path leaves no name behind whose record is gone.
    fatal_path.reading = fatal_path.writing = nullptr;
    if (fatal_path.hook != nullptr) fatal_path.hook();
    std::exit(EXIT_FATAL);
}

void fatal_error(const char* text, int cause) {
    show_message("Error:", text, cause);
    end_fatally();
}

void fatal_reason(const char* name, const char* reason) {
    report_reason(name, reason);
    end_fatally();
}

void read_failure(int cause) {
    fatal_error(fatal_path.reading ? fatal_path.reading : "", cause);
}

void write_failure(int cause) {
    fatal_error(fatal_path.writing ? fatal_path.writing : "", cause);
}
