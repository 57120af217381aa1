#include "commands/output.h"

#include <cerrno>
#include <cstring>

#include "base/messages.h"
#include "base/settings.h"
#include "platform/host.h"
#include "platform/output_stream.h"

int make_parent_dirs(const char* path) {
    char parent[HOST_PATH_SIZE];
    std::strncpy(parent, path, sizeof parent - 1);
    parent[sizeof parent - 1] = '\0';
    char* separator = nullptr;
    for (char* c = parent; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') separator = c;
    }
    if (separator == nullptr) return 0;
    *separator = '\0';
    FileStatus status;
    if (file_status(parent, &status)) return status.is_directory;
    // Reported before the attempt, so a chain of missing levels reads deepest first.
    errno = 0;
    if (!settings.quiet) show_notice("Making Directory", parent);
    if (make_directory(parent) == 0) return 1;
    errno = 0;
    if (!make_parent_dirs(parent)) return 0;
    return make_directory(parent) == 0 ? 1 : 0;
}

// Asks whether name may be overwritten; 1 for Yes (or All, which also switches force on),
// 0 for No. The end of standard input counts as No, so a script never waits for ever.
static int may_overwrite(const char* name) {
    for (;;) {
        std::fprintf(stderr, "%s OverWrite ?(Yes/No/All) ", name);
        std::fflush(stderr);
        char line[PATH_BUFFER_SIZE];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            // The question line is ended, so that what follows starts on a line of its own.
            std::fputc('\n', stderr);
            return 0;
        }
        // Only the first character counts; the rest of a long line is not the next answer.
        if (std::strchr(line, '\n') == nullptr) {
            int c;
            do c = std::fgetc(stdin); while (c != '\n' && c != EOF);
        }
        switch (line[0]) {
        case 'N': case 'n': return 0;
        case 'Y': case 'y': return 1;
        case 'A': case 'a': settings.force = 1; return 1;
        default: break;
        }
    }
}

FILE* open_output_file(const char* name) {
    // A link at the name could point anywhere; the member is not written through it.
    if (is_symbolic_link(name)) {
        report_refused(name, UNSAFE_PATH_TEXT);
        return nullptr;
    }
    FileStatus status;
    if (file_status(name, &status)) {
        if (!status.is_regular) {
            report_refused(name, NOT_A_FILE_TEXT);
            return nullptr;
        }
        if (!settings.force && !may_overwrite(name)) return nullptr;
    }
    FILE* stream = create_output_stream(name);
    if (stream != nullptr) return stream;
    int create_error = errno;
    errno = 0;
    if (!make_parent_dirs(name)) {
        // A missing directory that cannot be made, or a file where one should be.
        errno = create_error != 0 ? create_error : ENOTDIR;
        show_message("Error:", name);
        return nullptr;
    }
    stream = create_output_stream(name);
    if (stream == nullptr) show_message("Error:", name);
    return stream;
}
