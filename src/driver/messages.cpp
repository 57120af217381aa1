#include "driver/messages.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/settings.h"
#include "platform/host.h"

static void (*fatal_hook)() = nullptr;

void set_fatal_hook(void (*hook)()) {
    fatal_hook = hook;
}

void show_message(const char* kind, const char* text) {
    int error_code = errno;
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

void warning(const char* text) {
    show_message("Warning:", text);
}

void report_refused(const char* name, const char* reason) {
    char text[HOST_PATH_SIZE + 64];
    std::snprintf(text, sizeof text, "%s%s", name, reason);
    errno = 0;
    show_message("Error:", text);
}

void fatal_error(const char* text) {
    show_message("Error:", text);
    if (settings.temp_archive_active) {
        // The host keeps an unlinked file's data only until its streams close, so the
        // temporary archive can go while its stream is still open.
        settings.temp_archive_active = 0;
        delete_file(settings.temp_archive_path);
    }
    if (fatal_hook != nullptr) fatal_hook();
    std::exit(1);
}

void read_failure() {
    fatal_error(settings.reading_name ? settings.reading_name : "");
}

void write_failure() {
    fatal_error(settings.writing_name ? settings.writing_name : "");
}

// Runs at any point of the program, so it only builds its line in a static buffer and
// leaves through the async-signal-safe exit. The interrupted call's error code says
// nothing about the interruption, so the plain "Error:" form is always used.
void on_interrupt(int) {
    static char line[512];
    int length = 0;
    const char* parts[] = {settings.program_name ? settings.program_name : "", " Error: Interrupt.\n"};
    for (const char* part : parts) {
        for (const char* c = part; *c != '\0' && length < (int)sizeof line - 1; ++c) line[length++] = *c;
    }
    line[length] = '\0';
    emergency_exit(line, settings.temp_archive_active ? settings.temp_archive_path : nullptr);
}
