#include "commands/output.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "base/names.h"
#include "base/messages.h"
#include "base/settings.h"
#include "platform/beneath.h"
#include "platform/host.h"

static inline bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// The failure to reach or make a directory on the way to name: a symbolic link is an
// unsafe path, anything else the system's reason.
static int directory_failed(const char* name) {
    if (errno == ELOOP || errno == EXDEV) report_refused(name, UNSAFE_PATH_TEXT);
    else show_message("Error:", name);
    return -1;
}

int open_member_directory(const char* name, bool whole) {
    std::string path = name;
    size_t end = path.size();
    if (!whole) {
        while (end > 0 && !is_separator(path[end - 1])) --end;
    }
    while (end > 0 && is_separator(path[end - 1])) --end;
    path.resize(end);
    if (path.empty()) return DIRECTORY_HERE;
    int directory = open_directory_beneath(DIRECTORY_HERE, path.c_str());
    if (directory >= 0) return directory;
    if (errno != ENOENT) return directory_failed(name);
    // Some level is missing: one level at a time, making those that are not there.
    std::vector<std::string> made;
    directory = DIRECTORY_HERE;
    for (size_t start = 0; start < path.size();) {
        size_t stop = start;
        while (stop < path.size() && !is_separator(path[stop])) ++stop;
        std::string component = path.substr(start, stop - start);
        int next = open_directory_beneath(directory, component.c_str());
        if (next < 0 && errno == ENOENT) {
            if (make_directory_at(directory, component.c_str()) == 0) {
                made.push_back(path.substr(0, stop));
                next = open_directory_beneath(directory, component.c_str());
            } else if (errno == EEXIST) {
                next = open_directory_beneath(directory, component.c_str());
            }
        }
        int error_code = errno;
        close_member_directory(directory);
        if (next < 0) {
            errno = error_code;
            directory = directory_failed(name);
            break;
        }
        directory = next;
        start = stop + 1;
    }
    // Deepest first, as the levels were found missing, and only those that were made.
    int error_code = errno;
    if (!settings.quiet) {
        for (auto d = made.rbegin(); d != made.rend(); ++d) {
            errno = 0;
            show_notice("Making Directory", d->c_str());
        }
    }
    errno = error_code;
    return directory;
}

void close_member_directory(int directory) {
    if (directory >= 0) directory_close(directory);
}

// Asks whether name may be overwritten; 1 for Yes (or All, which also switches force on),
// 0 for No. The end of standard input counts as No, so a script never waits for ever.
static int may_overwrite(const char* name) {
    if (settings.archive_from_stdin) {
        report_refused(name, STDIN_IS_ARCHIVE_TEXT);
        return 0;
    }
    for (;;) {
        std::fprintf(stderr, "%s OverWrite ?(Yes/No/All) ", on_stderr(name).c_str());
        std::fflush(stderr);
        char line[PATH_BUFFER_SIZE];
        if (std::fgets(line, sizeof line, stdin) == nullptr) {
            // The question line is ended, so that what follows starts on a line of its own.
            // Nobody declined: the member was not extracted, which a script must learn.
            std::fputc('\n', stderr);
            report_refused(name, NO_ANSWER_TEXT);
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

static const char* archive_path = nullptr;

void set_archive_path_for_output(const char* path) {
    archive_path = path;
}

bool open_output_file(const char* name, OutputFile* output) {
    const char* leaf = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (is_separator(*c)) leaf = c + 1;
    }
    output->leaf = leaf;
    output->file.stream = nullptr;
    output->directory = open_member_directory(name, false);
    if (output->directory == -1) return false;
    EntryKind kind = entry_kind_at(output->directory, leaf);
    // Overwriting the archive would destroy the members still to be read (a missing name
    // cannot be it).
    if (kind != ENTRY_MISSING && is_same_file_at(output->directory, leaf, archive_path != nullptr ? archive_path : settings.archive_name)) {
        report_refused(name, ARCHIVE_ITSELF_TEXT);
        close_output_file(output);
        return false;
    }
    switch (kind) {
    case ENTRY_MISSING:
        break;
    case ENTRY_LINK:
        // A link at the name is the user's: it is neither followed nor replaced.
        report_refused(name, UNSAFE_PATH_TEXT);
        close_output_file(output);
        return false;
    case ENTRY_REGULAR:
        if (settings.skip_existing) {
            errno = 0;
            show_notice("Note:", (std::string(name) + SKIPPED_EXISTING_TEXT).c_str());
            close_output_file(output);
            return false;
        }
        if (settings.force || may_overwrite(name)) break;
        close_output_file(output);
        return false;
    default:
        report_refused(name, NOT_A_FILE_TEXT);
        close_output_file(output);
        return false;
    }
    if (pending_create(&output->file, output->directory, 0666) != 0) {
        show_message("Error:", name);
        close_output_file(output);
        return false;
    }
    errno = 0;
    return true;
}

bool commit_output_file(const char* name, OutputFile* output) {
    if (pending_commit(&output->file, output->directory, output->leaf, 1) == 0) return true;
    show_message("Error:", name);
    return false;
}

void close_output_file(OutputFile* output) {
    if (output->file.stream != nullptr) pending_close(&output->file);
    close_member_directory(output->directory);
    output->directory = -1;
}
