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
static int directory_failed(const char* name, int cause) {
    if (cause == ELOOP || cause == EXDEV) report_refused(name, UNSAFE_PATH_TEXT);
    else show_message("Error:", name, cause);
    return -1;
}

// Prints the "Making Directory" lines of the levels made, deepest first (unless quiet).
static void report_made(const std::vector<std::string>& made) {
    if (settings.quiet) return;
    for (auto d = made.rbegin(); d != made.rend(); ++d) show_notice("Making Directory", d->c_str(), NO_CAUSE);
}

// Made ahead: the levels go again, the last one first, and nothing is said.
static void unmake(std::vector<std::string>* made) {
    for (auto d = made->rbegin(); d != made->rend(); ++d) {
        char host[HOST_PATH_SIZE];
        host_path(d->c_str(), host);
        (void)remove_directory_at(DIRECTORY_HERE, host);
        new_directory_keep(host);
    }
    made->clear();
}

// The level just made ahead, registered for removal by the fatal paths; false (the level
// taken away again) when there is no room for it.
static bool registered_ahead(std::vector<std::string>* made) {
    char host[HOST_PATH_SIZE];
    if (!new_directory_made(host_path(made->back().c_str(), host)).failed()) return true;
    (void)remove_directory_at(DIRECTORY_HERE, host);
    made->pop_back();
    return false;
}

int open_member_directory(const char* name, bool whole, std::vector<std::string>* made_ahead) {
    std::string path = name;
    size_t end = path.size();
    if (!whole) {
        while (end > 0 && !is_separator(path[end - 1])) --end;
    }
    while (end > 0 && is_separator(path[end - 1])) --end;
    path.resize(end);
    if (path.empty()) return DIRECTORY_HERE;
    OpenedHandle whole_path = open_directory_beneath(DIRECTORY_HERE, path.c_str());
    if (whole_path.handle >= 0) return whole_path.handle;
    if (whole_path.cause != ENOENT) return made_ahead != nullptr ? -1 : directory_failed(name, whole_path.cause);
    // Some level is missing: one level at a time, making those that are not there.
    std::vector<std::string> made;
    int directory = DIRECTORY_HERE;
    for (size_t start = 0; start < path.size();) {
        size_t stop = start;
        while (stop < path.size() && !is_separator(path[stop])) ++stop;
        std::string component = path.substr(start, stop - start);
        OpenedHandle next = open_directory_beneath(directory, component.c_str());
        if (next.handle < 0 && next.cause == ENOENT) {
            Outcome making = make_directory_at(directory, component.c_str());
            if (!making.failed()) {
                made.push_back(path.substr(0, stop));
                if (made_ahead == nullptr || registered_ahead(&made)) {
                    next = open_directory_beneath(directory, component.c_str());
                }
            } else if (making.cause == EEXIST) {
                next = open_directory_beneath(directory, component.c_str());
            } else {
                next.cause = making.cause;
            }
        }
        close_member_directory(directory);
        if (next.handle < 0) {
            if (made_ahead != nullptr) {
                unmake(&made);
                return -1;
            }
            directory = directory_failed(name, next.cause);
            break;
        }
        directory = next.handle;
        start = stop + 1;
    }
    // Deepest first, as the levels were found missing, and only those that were made.
    if (made_ahead != nullptr) *made_ahead = std::move(made);
    else report_made(made);
    return directory;
}

void report_directories_made_ahead(const std::vector<std::string>& made) {
    for (const std::string& level : made) {
        char host[HOST_PATH_SIZE];
        new_directory_keep(host_path(level.c_str(), host));
    }
    report_made(made);
}

void close_member_directory(int directory) {
    if (directory >= 0) directory_close(directory);
}

namespace {

// The directory part of name (up to its last separator), without separators at its end.
std::string directory_part(const char* name) {
    size_t end = std::strlen(name);
    while (end > 0 && !is_separator(name[end - 1])) --end;
    while (end > 0 && is_separator(name[end - 1])) --end;
    return std::string(name, end);
}

// More handles than this are not kept: those no file holds go, the least recently used
// first; a file made ahead then waits for its turn.
constexpr size_t MOST_KEPT = 256;

KeptDirectory* find_kept(OutputFiles* files, const std::string& path) {
    for (KeptDirectory& d : files->kept) {
        if (d.path == path) return &d;
    }
    return nullptr;
}

KeptDirectory* find_kept(OutputFiles* files, int handle) {
    for (KeptDirectory& d : files->kept) {
        if (d.handle == handle) return &d;
    }
    return nullptr;
}

// Room for one more: false when every kept handle is held.
bool make_room(OutputFiles* files) {
    if (files->kept.size() < MOST_KEPT) return true;
    auto oldest = files->kept.end();
    for (auto d = files->kept.begin(); d != files->kept.end(); ++d) {
        if (d->users == 0 && (oldest == files->kept.end() || d->last_use < oldest->last_use)) oldest = d;
    }
    if (oldest == files->kept.end()) return false;
    close_member_directory(oldest->handle);
    files->kept.erase(oldest);
    return true;
}

// Keeps the handle of path, held once; nullptr (the handle closed) when there is no room.
KeptDirectory* keep(OutputFiles* files, const std::string& path, int handle) {
    if (!make_room(files)) {
        close_member_directory(handle);
        return nullptr;
    }
    files->kept.push_back({path, handle, 1, ++files->uses});
    return &files->kept.back();
}

// The directory of the output file name, made when missing: kept, else opened for it. -1
// after the message.
int take_output_directory(OutputFiles* files, const char* name) {
    if (!files->active) return open_member_directory(name, false);
    std::string path = directory_part(name);
    if (KeptDirectory* d = find_kept(files, path)) {
        d->users += 1;
        d->last_use = ++files->uses;
        return d->handle;
    }
    int handle = open_member_directory(name, false);
    if (handle == -1) return -1;
    if (KeptDirectory* d = keep(files, path, handle)) return d->handle;
    // Not kept: one of its own, as outside a run.
    return open_member_directory(name, false);
}

}  // namespace

void begin_output_files(OutputFiles* files) {
    files->active = true;
}

void end_output_files(OutputFiles* files) {
    for (KeptDirectory& d : files->kept) close_member_directory(d.handle);
    files->kept.clear();
    files->active = false;
}

int take_existing_output_directory(OutputFiles* files, const char* name) {
    if (!files->active) return -1;
    std::string path = directory_part(name);
    KeptDirectory* d = find_kept(files, path);
    if (d != nullptr) {
        d->users += 1;
        d->last_use = ++files->uses;
    } else {
        int handle = path.empty() ? DIRECTORY_HERE : open_directory_beneath(DIRECTORY_HERE, path.c_str()).handle;
        if ((handle < 0 && handle != DIRECTORY_HERE) || (d = keep(files, path, handle)) == nullptr) return -1;
    }
    return d->handle;
}

int make_output_directory_ahead(OutputFiles* files, const char* name, std::vector<std::string>* made) {
    made->clear();
    std::string path = directory_part(name);
    if (!files->active || path.empty() || find_kept(files, path) != nullptr || !make_room(files)) return -1;
    int handle = open_member_directory(name, false, made);
    if (handle == -1) return -1;
    return keep(files, path, handle)->handle;
}

void release_output_directory(OutputFiles* files, int directory) {
    KeptDirectory* d = find_kept(files, directory);
    if (d != nullptr) d->users -= 1;
    else close_member_directory(directory);
}

// Asks whether name may be overwritten; 1 for Yes (or All, which also answers every later
// question), 0 for No. The end of standard input counts as No, so a script never waits for
// ever.
static int may_overwrite(OutputFiles* files, const char* name) {
    if (files->archive_from_stdin) {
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
        case 'A': case 'a': files->overwrite_all = true; return 1;
        default: break;
        }
    }
}

bool open_output_file(OutputFiles* files, const char* name, OutputFile* output, unsigned permissions) {
    const char* leaf = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (is_separator(*c)) leaf = c + 1;
    }
    output->files = files;
    output->leaf = leaf;
    output->in_place = false;
    output->file.stream = nullptr;
    output->file.handle = -1;
    output->made.handle = -1;
    output->made.stream = nullptr;
    output->made.slot = -1;
    output->pending.stream = nullptr;
    output->directory = take_output_directory(files, name);
    if (output->directory == -1) return false;
    // Where nothing stands, the creation itself is the check: nothing else is asked.
    Outcome created = new_file_create(&output->made, output->directory, leaf, permissions);
    if (!created.failed()) {
        output->in_place = true;
        Outcome streamed = new_file_stream(&output->made);
        if (streamed.failed()) {
            show_message("Error:", name, streamed.cause);
            close_output_file(output);
            return false;
        }
        output->file.stream = output->made.stream;
        output->file.handle = output->made.handle;
        return true;
    }
    if (created.cause != EEXIST) {
        show_message("Error:", name, created.cause);
        close_output_file(output);
        return false;
    }
    EntryKind kind = entry_kind_at(output->directory, leaf);
    // Overwriting the archive would destroy the members still to be read (a missing name
    // cannot be it).
    if (kind != ENTRY_MISSING && is_same_file_at(output->directory, leaf, files->archive)) {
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
            show_notice("Note:", (std::string(name) + SKIPPED_EXISTING_TEXT).c_str(), NO_CAUSE);
            close_output_file(output);
            return false;
        }
        if (settings.force || files->overwrite_all || may_overwrite(files, name)) break;
        close_output_file(output);
        return false;
    default:
        report_refused(name, NOT_A_FILE_TEXT);
        close_output_file(output);
        return false;
    }
    Outcome pending = pending_create(&output->pending, output->directory, permissions);
    if (pending.failed()) {
        show_message("Error:", name, pending.cause);
        close_output_file(output);
        return false;
    }
    output->file.stream = output->pending.stream;
    output->file.handle = handle_of(output->pending.stream);
    return true;
}

bool commit_output_file(const char* name, OutputFile* output) {
    int cause = 0;
    if (output->in_place) {
        if (std::fflush(output->made.stream) == 0) {
            new_file_keep(&output->made);
            return true;
        }
        cause = errno;
    } else {
        Outcome committed = pending_commit(&output->pending, output->directory, output->leaf, 1);
        if (!committed.failed()) return true;
        cause = committed.cause;
    }
    show_message("Error:", name, cause);
    return false;
}

void close_output_file(OutputFile* output) {
    if (output->made.handle >= 0 || output->made.slot >= 0) (void)new_file_close(&output->made);
    // A file not committed goes; one committed was flushed whole.
    if (output->pending.stream != nullptr) (void)pending_close(&output->pending);
    output->file.stream = nullptr;
    output->file.handle = -1;
    if (output->directory != -1) release_output_directory(output->files, output->directory);
    output->directory = -1;
}
