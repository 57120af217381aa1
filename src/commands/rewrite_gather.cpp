#include "commands/rewrite_gather.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "base/messages.h"
#include "base/settings.h"
#include "commands/member_name.h"
#include "commands/rewrite.h"
#include "coding/source_file.h"
#include "format/header.h"
#include "format/member_name.h"
#include "platform/symbolic_link.h"
#include "select/gather.h"
#include "select/name_pattern.h"
#include "select/tree_guard.h"

bool is_excluded(const char* path) {
    if (settings.exclude_count == 0) return false;
    std::string stored;
    stored_member_name(path, &stored);
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c) {
        if ((*c == '/' || *c == '\\') && c[1] != '\0') last = c + 1;
    }
    for (int32_t i = 0; i < settings.exclude_count; ++i) {
        const char* pattern = settings.exclude_patterns[i];
        if (pattern_matches(pattern, path) || pattern_matches(pattern, stored.c_str()) || pattern_matches(pattern, last)) {
            return true;
        }
    }
    return false;
}

namespace {

// A name that the header of the settings' level cannot hold is refused, as is one that the
// encoding of stored names (PEMRIX_NAME_ENCODING) cannot express: it would come back
// garbled.
bool refuse_name(const char* path, const std::string& name) {
    std::vector<std::string> components;
    if (!encode_stored_path(name.c_str(), &components)) {
        std::string reason = std::string(" - name not expressible in ") + environment_value(NAME_ENCODING_VARIABLE);
        report_refused(path, reason.c_str());
    } else if (settings.header_level != 0 && holds_folder_separator_byte(components)) {
        report_refused(path, " - name holds the byte 0xFF, a folder separator at levels 1 and 2");
    } else if (!stored_path_fits(name.c_str(), settings.header_level)) {
        report_refused(path, " - name too long");
    } else {
        return false;
    }
    return true;
}

// The files that are the archive: the archive and the temporary archive being written,
// looked up once for the run.
struct ArchiveIdentity {
    bool known = false;
    uint64_t device = 0;
    uint64_t inode = 0;
};

// The arguments gathered, with the one notice a run gives about dropped prefixes.
struct Gathered {
    std::vector<NewEntry> entries;
    bool prefix_notice_given = false;
    ArchiveIdentity archive;
    ArchiveIdentity temp_archive;
    const char* archive_name = nullptr;       // the archive's, as the rewrite opened it
    LeftOutPaths left_out{nullptr, nullptr};  // the archive and the temporary archive by their paths
    TreeGuard guard;        // the directories being descended
};

ArchiveIdentity identity_of(const char* path) {
    ArchiveIdentity identity;
    identity.known = file_identity(path, &identity.device, &identity.inode) != 0;
    return identity;
}

bool is_file(const ArchiveIdentity& identity, const FileStatus& status) {
    return identity.known && identity.device == status.device && identity.inode == status.inode;
}

// The archive is never added to itself, also when an argument names it (or the temporary
// archive) by another path.
bool is_archive_itself(const Gathered& gathered, const FileStatus& status) {
    return !settings.delete_members && (is_file(gathered.archive, status) || is_file(gathered.temp_archive, status));
}

// A file that cannot become a member is refused by name, and the run goes on: level-0
// sizes are signed 32-bit numbers (text mode may double a file by its added CRs), and a
// header holds a stored name of limited length (at level 0 MAX_STORED_NAME bytes) in the
// encoding of stored names. Anything but a regular file (a pipe, a socket, a device) could
// block the run or never end, so it is refused too.
bool refuse_file(const char* path, const FileStatus* status, const std::string& name) {
    int64_t limit = settings.header_level != 0 ? INT64_MAX / 2 : settings.text_mode ? INT32_MAX / 2 : INT32_MAX;
    if (!status->is_regular) {
        report_refused(path, NOT_REGULAR_TEXT);
    } else if (status->size > limit) {
        report_refused(path, " - too large");
    } else if (name.empty()) {
        report_refused(path, " - no name to store it under");
    } else if (!refuse_name(path, name)) {
        return false;
    }
    return true;
}

void gather_path(Gathered* gathered, const char* path, bool named);

void gather_directory_entries(Gathered* gathered, const char* directory) {
    if (!enter_directory(&gathered->guard, directory)) {
        report_refused(directory, " - directory loop");
        return;
    }
    DirectoryEntries entries = gather_directory(directory, gathered->left_out);
    if (entries.cause == 0) {
        for (const std::string& path : entries.paths) gather_path(gathered, path.c_str(), false);
    } else {
        // Nothing below it is archived, so nothing below it is erased under m either.
        show_message("Error:", directory, entries.cause);
    }
    leave_directory(&gathered->guard);
}


void gather_path(Gathered* gathered, const char* path, bool named) {
    if (std::strcmp(path, gathered->archive_name) == 0 || is_excluded(path)) return;
    FileStatus status{};
    if (!file_status(path, &status)) {
        show_message("Error:", path, status.cause);
        return;
    }
    if (is_archive_itself(*gathered, status)) return;
    bool directory = status.is_directory != 0;
    // Its files are not below the directory the argument names; m would erase them there.
    if (directory && is_symbolic_link(path)) {
        report_refused(path, " - a link to a directory, not followed");
        return;
    }
    // Entries of a directory are looked at one by one above; an argument can name a path
    // through a link at once. Adding from such a path is what its user asked for, but m
    // would then erase files that lie elsewhere than the name says.
    if (named && settings.move_sources && crosses_symbolic_link(path)) {
        report_refused(path, " - reached through a link to a directory, not followed");
        return;
    }
    std::string name;
    StoredNameResult stored = stored_member_name(path, &name);
    if (stored == NAME_CLIMBS) {
        report_refused(path, " - a \"..\" inside the name, not archived");
        return;
    }
    if (stored == NAME_PREFIX_DROPPED && !gathered->prefix_notice_given) {
        gathered->prefix_notice_given = true;
        show_notice("Note:", "leading \"/\" and \"../\" are dropped from member names", NO_CAUSE);
    }
    if (directory) {
        // A directory becomes a member (at levels 1 and 2) only when it is empty.
        if (settings.header_level != 0 && !name.empty() && refuse_name(path, name + "\\")) return;
        gathered->entries.push_back(NewEntry{path, name.empty() ? name : name + "\\", status, true, named});
        gather_directory_entries(gathered, path);
        return;
    }
    if (refuse_file(path, &status, name)) return;
    gathered->entries.push_back(NewEntry{path, name, status, false, named});
}

// Sorts the entries by name and keeps one file per name: the same file reached twice goes
// without a word, another file that would be stored under the same name is refused.
void settle_entries(std::vector<NewEntry>* entries) {
    std::stable_sort(entries->begin(), entries->end(),
                     [](const NewEntry& a, const NewEntry& b) { return member_name_order(a.key, b.key) < 0; });
    std::vector<NewEntry> kept;
    for (NewEntry& entry : *entries) {
        if (!kept.empty() && kept.back().key == entry.key) {
            NewEntry& first = kept.back();
            // Found inside a directory argument and named too: it was named.
            first.named = first.named || entry.named;
            if (!entry.directory && !first.directory && !same_file(entry.path.c_str(), first.path.c_str())) {
                report_refused(entry.path.c_str(), (" - stored under the same name as " + first.path).c_str());
            }
            continue;
        }
        kept.push_back(std::move(entry));
    }
    *entries = std::move(kept);
}

}  // namespace

std::vector<NewEntry> gather_arguments(const RewriteNames& names) {
    Gathered gathered;
    gathered.archive_name = names.archive_name;
    gathered.left_out = LeftOutPaths{names.archive_name, names.temp_archive_path};
    if (!settings.delete_members) {
        gathered.archive = identity_of(names.archive_name);
        if (names.temp_named) gathered.temp_archive = identity_of(names.temp_archive_path);
    }
    for (int i = 0; i < settings.file_arg_count; ++i) gather_path(&gathered, settings.file_args[i], true);
    settle_entries(&gathered.entries);
    return std::move(gathered.entries);
}
