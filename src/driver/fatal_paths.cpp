#include "driver/fatal_paths.h"

#include "base/messages.h"
#include "base/settings.h"
#include "platform/host.h"
#include "platform/pending_file.h"

void install_fatal_paths() {
    add_fatal_cleanup(remove_pending_names);
    install_interrupt_handler(on_interrupt);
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
    emergency_exit(line);
}
