#include "base/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/names.h"
#include "base/settings.h"

static void (*fatal_cleanup)() = nullptr;
static void (*fatal_hook)() = nullptr;

static void (*message_prelude)(void*) = nullptr;
static void* message_prelude_context = nullptr;

void set_message_prelude(void (*prelude)(void* context), void* context) {
    message_prelude = prelude;
    message_prelude_context = context;
}

static void run_message_prelude() {
    static bool running = false;
    if (message_prelude == nullptr || running) return;
    running = true;
    int error_code = errno;
    errno = 0;
    message_prelude(message_prelude_context);
    errno = error_code;
    running = false;
}

void set_fatal_cleanup(void (*cleanup)()) {
    fatal_cleanup = cleanup;
}

void set_fatal_hook(void (*hook)()) {
    fatal_hook = hook;
}

void note_problem() {
    settings.problem_reported = 1;
}

// The text as standard error shows it (names inside it escaped on a terminal); the bell
// that ends the vocabulary's own texts ("CRC failed\a", "(Moxlo file ?)\a") stays a bell.
static std::string shown_text(const char* text) {
    static const char* const BELL_ENDINGS[] = {"failed\a", "?)\a"};
    size_t length = std::strlen(text);
    for (const char* ending : BELL_ENDINGS) {
        size_t ending_length = std::strlen(ending);
        if (length >= ending_length && std::strcmp(text + length - ending_length, ending) == 0) {
            return on_stderr(std::string(text, length - 1).c_str()) + "\a";
        }
    }
    return on_stderr(text);
}

void show_notice(const char* kind, const char* shown) {
    run_message_prelude();
    int error_code = errno;
    std::string escaped = shown_text(shown);
    const char* text = escaped.c_str();
    std::fprintf(stderr, "%s ", settings.program_name);
    if (error_code == 0) {
        std::fprintf(stderr, "%s %s\n", kind, text);
    } else if (text[0] == '\0') {
        std::fprintf(stderr, "%s\n", std::strerror(error_code));
    } else {
        std::fprintf(stderr, "%s: %s\n", text, std::strerror(error_code));
    }
    std::fflush(stderr);
}

void show_message(const char* kind, const char* text) {
    note_problem();
    show_notice(kind, text);
}

void warning(const char* text) {
    show_message("Warning:", text);
}

void report_refused(const char* name, const char* reason) {
    std::string text = std::string(name) + reason;
    errno = 0;
    show_message("Error:", text.c_str());
}

void report_reason(const char* name, const char* reason) {
    run_message_prelude();
    note_problem();
    std::fprintf(stderr, "%s %s: %s\n", settings.program_name, on_stderr(name).c_str(), reason);
    std::fflush(stderr);
}

[[noreturn]] static void end_fatally() {
    if (fatal_cleanup != nullptr) fatal_cleanup();
    if (fatal_hook != nullptr) fatal_hook();
    std::exit(EXIT_FATAL);
}

void fatal_error(const char* text) {
    show_message("Error:", text);
    end_fatally();
}

void fatal_reason(const char* name, const char* reason) {
    report_reason(name, reason);
    end_fatally();
}

void read_failure() {
    fatal_error(settings.reading_name ? settings.reading_name : "");
}

void write_failure() {
    fatal_error(settings.writing_name ? settings.writing_name : "");
}
