/*
 * Opens archives for the commands and moves a self-extracting one to its first header. A name that
 * does not open is tried once more in completed form, and settings.archive_name keeps that form
 * even if the second open fails too.
 */
#include "commands/archive_open.h"

#include <cerrno>
#include <string>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "format/naming.h"
#include "platform/host.h"

FILE* open_or_die(const char* path, const char* mode) {
    FILE* stream = open_stream(path, mode);
    if (stream == nullptr) fatal_error(path);
    return stream;
}

FILE* open_archive_completing() {
    FILE* stream = open_stream(settings.archive_name, "rb");
    if (stream != nullptr) return stream;
    if (!complete_archive_name(settings.completed_archive_name, settings.archive_name)) return nullptr;
    // The failed first open is expected when the name lacks its extension.
    errno = 0;
    // Only the pointer changes, so completed_archive_name must keep its text while the run still
    // uses archive_name.
    settings.archive_name = settings.completed_archive_name;
    return open_stream(settings.archive_name, "rb");
}

FILE* open_archive_or_die() {
    FILE* stream = open_archive_completing();
    // If "foo" was completed to "foo.lzh" and neither opens, the message names "foo.lzh".
    if (stream == nullptr) fatal_error(settings.archive_name);
    return stream;
}

void skip_program_code(FILE* archive) {
    if (std::ftell(archive) < 0) {
        std::string text = std::string(settings.archive_name) +
                           " - a self-extracting archive is read from a file that can seek, not a pipe";
        // The failed ftell has set errno; the text already gives the reason.
        errno = 0;
        fatal_error(text.c_str());
    }
    skip_self_extract_prefix(archive);
}
