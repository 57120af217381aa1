#include "driver/fatal_paths.h"

#include "base/messages.h"
#include "base/settings.h"
#include "platform/host.h"
#include "platform/pending_file.h"

void install_fatal_paths() {
    set_fatal_cleanup(remove_temp_archive);
    install_interrupt_handler(on_interrupt);
}

void remove_temp_archive() {
    remove_pending_names();
    if (!settings.temp_archive_active) return;
    // The host keeps an unlinked file's data only until its streams close, so the
    // temporary archive can go while its stream is still open.
    settings.temp_archive_active = 0;
    delete_file(settings.temp_archive_path);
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
    remove_pending_names();
    emergency_exit(line, settings.temp_archive_active ? settings.temp_archive_path : nullptr);
}
