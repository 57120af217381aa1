#include <cstdio>
#include <cstring>
#include <set>
#include <string>

#include "commands/member_name.h"
#include "commands/moved_files.h"
#include "commands/rewrite.h"
#include "commands/rewrite_gather.h"
#include "base/names.h"
#include "base/messages.h"
#include "base/settings.h"
#include "platform/host.h"
#include "platform/symbolic_link.h"
#include "select/gather.h"
#include "select/tree_guard.h"

// The new archive and the backup of the previous one are never erased, whatever path an
// argument names them by.
static bool is_archive_file(const RewriteNames& names, const char* path) {
    if (std::strcmp(path, names.archive_name) == 0) return true;
    if (std::strcmp(path, names.new_archive_name) == 0) return true;
    if (same_file(path, names.new_archive_name)) return true;
    return names.backup_made && (std::strcmp(path, names.backup_name) == 0 || same_file(path, names.backup_name));
}

// A source that stays where it was has not been moved: the run reports a problem.
static void report_kept(const char* format, const char* path) {
    std::fprintf(stderr, format, on_stderr(path).c_str());
    note_problem();
}

// The erasing of m's sources: the files the new archive took, what went, by stored name
// (an argument named twice, or one inside a directory argument, went with the first, which
// is no problem), and the directories being descended.
struct Erasure {
    const RewriteNames* names;
    MovedFiles* moved;
    std::set<std::string> erased_names;
    TreeGuard guard;
};

static std::string erased_key(const char* path) {
    std::string name;
    stored_member_name(path, &name);
    while (!name.empty() && name.back() == '\\') name.pop_back();
    return name;
}

// The failure on standard error whatever the settings; the removal unless quiet.
static void report_removal(Erasure* erasure, Outcome removal, const char* failure_format, const char* path) {
    if (removal.failed()) {
        report_kept(failure_format, path);
        return;
    }
    erasure->erased_names.insert(erased_key(path));
    if (!settings.quiet) std::printf("%s - Removed\n", on_stdout(path).c_str());
}

// Each sets *left_excluded when what path names, or something below it, stays because
// --exclude left it out: the directories above it stay too, and that is no problem.
static void erase_entry(Erasure* erasure, const char* path, bool* left_excluded);

static void erase_directory(Erasure* erasure, const char* path, bool* left_excluded) {
    if (!enter_directory(&erasure->guard, path)) {
        report_kept("Cannot open directory \"%s\".\n", path);
        return;
    }
    // What gathering refused was reported when the archive was made.
    DirectoryEntries entries =
        gather_directory(path, LeftOutPaths{erasure->names->archive_name, erasure->names->temp_archive_path}, false);
    if (entries.cause != 0) {
        report_kept("Cannot open directory \"%s\".\n", path);
        leave_directory(&erasure->guard);
        return;
    }
    bool holds_excluded = false;
    for (const std::string& entry : entries.paths) erase_entry(erasure, entry.c_str(), &holds_excluded);
    leave_directory(&erasure->guard);
    if (holds_excluded) {
        *left_excluded = true;
        return;
    }
    if (settings.noexec) {
        std::printf("REMOVE DIR %s\n", on_stdout(path).c_str());
        return;
    }
    report_removal(erasure, remove_directory(path), "Cannot remove directory \"%s\".\n", path);
}

static void erase_file(Erasure* erasure, const char* path, const FileStatus* status) {
    // A file that was refused, appeared after it was listed, or changed after it was read
    // is not in the archive as it is now: it stays.
    switch (moved_state(erasure->moved, path, status)) {
    case NOT_MOVED:
        report_kept("Kept \"%s\": not archived.\n", path);
        return;
    case MOVED_CHANGED:
        report_kept("Kept \"%s\": changed since it was archived.\n", path);
        return;
    case MOVED_UNCHANGED:
        break;
    }
    if (settings.noexec) {
        std::printf("REMOVE %s\n", on_stdout(path).c_str());
        return;
    }
    report_removal(erasure, delete_file(path), "Cannot delete \"%s\".\n", path);
}

static void erase_entry(Erasure* erasure, const char* path, bool* left_excluded) {
    if (is_archive_file(*erasure->names, path)) return;
    if (is_excluded(path)) {
        *left_excluded = true;
        return;
    }
    FileStatus status;
    if (!file_status(path, &status)) {
        if (erasure->erased_names.count(erased_key(path)) != 0) return;
        report_kept("Cannot access \"%s\".\n", path);
        return;
    }
    // Nothing reached through a link to a directory was archived; the link stays too.
    if (status.is_directory && is_symbolic_link(path)) report_kept("Kept \"%s\": not archived.\n", path);
    else if (status.is_directory) erase_directory(erasure, path, left_excluded);
    else erase_file(erasure, path, &status);
}

void erase_sources(const RewriteNames& names, MovedFiles* moved) {
    Erasure erasure{&names, moved, {}, {}};
    for (int i = 0; i < settings.file_arg_count; ++i) {
        const char* path = settings.file_args[i];
        bool left_excluded = false;
        // Nothing was archived through a link on the way (an empty directory would go too).
        if (!is_archive_file(names, path) && crosses_symbolic_link(path)) report_kept("Kept \"%s\": not archived.\n", path);
        else erase_entry(&erasure, path, &left_excluded);
    }
}
