#include "commands/rewrite_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "commands/add_file.h"
#include "commands/member_coding.h"
#include "commands/member_name.h"
#include "commands/moved_files.h"
#include "format/header.h"
#include "platform/host.h"
#include "platform/output_stream.h"
#include "select/gather.h"
#include "select/tree_guard.h"

namespace {

// A file (or, for the reports of n, a directory) found among the file arguments.
struct NewEntry {
    std::string path;  // as the file system is asked
    std::string key;   // the stored name; a directory's ends in "\\"
    FileStatus status;
    bool directory;
    bool named;        // a file argument itself, not an entry of a directory argument
};

// An entry to be written (under n: reported).
struct Decision {
    const NewEntry* entry;
    long slot;      // the first member it replaces, whose place it takes (-1: none)
    long fallback;  // the old member kept when the file cannot be read (-1: none)
};

// The arguments gathered, with the one notice a run gives about dropped prefixes.
struct Gathered {
    std::vector<NewEntry> entries;
    bool prefix_notice_given = false;
};

// Names are ordered as compare_names orders them, ties by their bytes, so that names that
// differ only in letter case still have one order.
int order_of(const std::string& a, const std::string& b) {
    int16_t folded = compare_names(a.c_str(), b.c_str());
    if (folded != 0) return folded;
    return std::strcmp(a.c_str(), b.c_str());
}

std::string folded(const std::string& key) {
    std::string result = key;
    for (char& c : result) {
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return result;
}

bool has_lower_case_letter(const std::string& key) {
    return std::any_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The archive is never added to itself, also when an argument names it (or the temporary
// archive) by another path.
bool is_archive_itself(const char* path) {
    if (std::strcmp(path, settings.archive_name) == 0) return true;
    if (settings.delete_members) return false;
    if (same_file(path, settings.archive_name)) return true;
    return settings.temp_archive_active && same_file(path, settings.temp_archive_path);
}

// A file that cannot become a member is refused by name, and the run goes on: sizes are
// signed 32-bit numbers (text mode may double a file by its added CRs), and a header holds
// a stored name of at most MAX_STORED_NAME bytes. Anything but a regular file (a pipe, a
// socket, a device) could block the run or never end, so it is refused too.
bool refuse_file(const char* path, const FileStatus* status, const std::string& name) {
    int64_t limit = settings.text_mode ? INT32_MAX / 2 : INT32_MAX;
    if (!status->is_regular) {
        report_refused(path, " - not a regular file");
    } else if (status->size > limit) {
        report_refused(path, " - too large");
    } else if (name.empty()) {
        report_refused(path, " - no name to store it under");
    } else if (name.size() > (size_t)MAX_STORED_NAME) {
        report_refused(path, " - name too long");
    } else {
        return false;
    }
    return true;
}

void gather_path(Gathered* gathered, const char* path, bool named);

void gather_directory_entries(Gathered* gathered, const char* directory) {
    if (!enter_directory(directory)) {
        report_refused(directory, " - directory loop");
        return;
    }
    int32_t count = 0;
    char** paths = nullptr;
    if (gather_directory(directory, &count, &paths)) {
        for (int32_t i = 0; i < count; ++i) gather_path(gathered, paths[i], false);
        free_name_list(count, paths);
    }
    leave_directory();
}

void gather_path(Gathered* gathered, const char* path, bool named) {
    if (is_archive_itself(path)) return;
    FileStatus status{};
    if (!file_status(path, &status)) {
        show_message("Error:", path);
        return;
    }
    bool directory = status.is_directory != 0;
    // Its files are not below the directory the argument names; m would erase them there.
    if (directory && is_symbolic_link(path)) {
        report_refused(path, " - a link to a directory, not followed");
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
        errno = 0;
        show_notice("Note:", "leading \"/\" and \"../\" are dropped from member names");
    }
    if (directory) {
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
                     [](const NewEntry& a, const NewEntry& b) { return order_of(a.key, b.key) < 0; });
    std::vector<NewEntry> kept;
    for (NewEntry& entry : *entries) {
        if (!kept.empty() && kept.back().key == entry.key) {
            const NewEntry& first = kept.back();
            if (!entry.directory && !first.directory && !same_file(entry.path.c_str(), first.path.c_str())) {
                report_refused(entry.path.c_str(), (" - stored under the same name as " + first.path).c_str());
            }
            continue;
        }
        kept.push_back(std::move(entry));
    }
    *entries = std::move(kept);
}

// The old members by the names a file argument matches: exactly, or, for a name whose
// letters the reader lowered, without regard to their case.
struct MemberIndex {
    std::unordered_map<std::string, std::vector<size_t>> exact;
    std::unordered_map<std::string, std::vector<size_t>> by_folded_name;
};

MemberIndex index_members(const std::vector<OldMember>& members) {
    MemberIndex index;
    for (size_t i = 0; i < members.size(); ++i) {
        std::string key = name_key(members[i].name.c_str());
        if (members[i].name_case == NAME_CASE_EXACT) index.exact[key].push_back(i);
        else index.by_folded_name[folded(key)].push_back(i);
    }
    return index;
}

std::vector<size_t> members_named(const MemberIndex& index, const std::vector<OldMember>& members,
                                  const std::string& key) {
    auto exact = index.exact.find(key);
    if (exact != index.exact.end()) return exact->second;
    std::vector<size_t> found;
    auto loose = index.by_folded_name.find(folded(key));
    if (loose == index.by_folded_name.end()) return found;
    for (size_t i : loose->second) {
        // Lowered from capitals only: the stored name was key in capitals.
        if (members[i].name_case == NAME_CASE_UNKNOWN || !has_lower_case_letter(key)) found.push_back(i);
    }
    return found;
}

// The newest of the members of one name; the one an update compares with and keeps.
size_t newest_of(const std::vector<OldMember>& members, const std::vector<size_t>& found) {
    size_t newest = found[0];
    for (size_t i : found) {
        if (members[i].mtime > members[newest].mtime) newest = i;
    }
    return newest;
}

bool file_is_newer(const NewEntry& entry, const OldMember& member) {
    auto probe = std::make_unique<EntryHeader>();
    probe->mtime_exact = member.mtime_exact;
    return time_as_member(entry.status.mtime, probe.get()) > member.mtime;
}

void copy_old_member(FILE* old_archive, FILE* new_archive, const OldMember& member) {
    if (new_archive == nullptr) return;
    settings.reading_name = settings.archive_name;
    settings.writing_name = settings.temp_archive_path;
    seek_or_fail(old_archive, (long)member.position, SEEK_SET, settings.archive_name);
    copy_raw(old_archive, new_archive, member.length);
}

// Writes one entry (under n, reports it); false when the file could not be read.
bool write_entry(const NewEntry& entry, FILE* new_archive) {
    if (settings.noexec) {
        std::fprintf(stderr, "APPEND %s\n", entry.path.c_str());
        return true;
    }
    FILE* file = open_stream(entry.path.c_str(), "rb");
    if (file == nullptr) {
        show_message("Error:", entry.path.c_str());
        return false;
    }
    auto header = std::make_unique<EntryHeader>();
    build_header(entry.path.c_str(), &entry.status, header.get());
    std::strcpy(header->name, entry.key.c_str());
    bool written = add_file(file, new_archive, header.get());
    std::fclose(file);
    return written;
}

// Command d: the arguments are member names.
void delete_members(std::vector<bool>* dropped, const std::vector<OldMember>& members, const MemberIndex& index) {
    for (int i = 0; i < settings.file_arg_count; ++i) {
        const char* argument = settings.file_args[i];
        std::vector<size_t> found = members_named(index, members, name_key(argument));
        for (size_t m : found) (*dropped)[m] = true;
        if (found.empty()) report_reason(argument, NOT_IN_ARCHIVE_TEXT);
        else if (settings.noexec) std::fprintf(stderr, "DELETE %s\n", argument);
        else if (!settings.quiet) std::printf("%s - Deleted\n", argument);
    }
}

// The entries to be written, in order, and the members they drop: a file replaces the
// members of its name, unless u or f keep the newest of them for a file that is not newer
// (the others go all the same); f writes no file without a member, and a directory has no
// member of its own.
std::vector<Decision> decide(const std::vector<NewEntry>& entries, const std::vector<OldMember>& members,
                             const MemberIndex& index, std::vector<bool>* dropped) {
    std::vector<Decision> decisions;
    for (const NewEntry& entry : entries) {
        if (entry.directory) {
            // Under n the directory is reported where its files will stand.
            if (settings.noexec) decisions.push_back(Decision{&entry, -1, -1});
            continue;
        }
        std::vector<size_t> found = members_named(index, members, entry.key);
        if (found.empty()) {
            if (!settings.freshen_only) {
                decisions.push_back(Decision{&entry, -1, -1});
            } else if (entry.named) {
                report_reason(entry.path.c_str(), NOT_IN_ARCHIVE_TEXT);
            }
            continue;
        }
        size_t newest = newest_of(members, found);
        bool keep = settings.update_if_newer && !file_is_newer(entry, members[newest]);
        for (size_t m : found) {
            if (!(keep && m == newest)) (*dropped)[m] = true;
        }
        if (!keep) decisions.push_back(Decision{&entry, (long)found[0], (long)newest});
    }
    return decisions;
}

}  // namespace

bool index_old_archive(FILE* old_archive, std::vector<OldMember>* members) {
    long start = tell_or_fail(old_archive, settings.archive_name);
    seek_or_fail(old_archive, 0, SEEK_END, settings.archive_name);
    long archive_end = tell_or_fail(old_archive, settings.archive_name);
    seek_or_fail(old_archive, start, SEEK_SET, settings.archive_name);
    auto header = std::make_unique<EntryHeader>();
    for (;;) {
        long position = tell_or_fail(old_archive, settings.archive_name);
        bool read = read_header(old_archive, header.get());
        int64_t end = position + (int64_t)header->header_length + header->packed_size;
        if (read && end <= archive_end) {
            members->push_back(OldMember{position, end - position, header->name, header->name_case, header->mtime,
                                         header->mtime_exact});
            seek_or_fail(old_archive, (long)end, SEEK_SET, settings.archive_name);
            continue;
        }
        // The end marker, or the end of the file where a marker could stand, ends it well.
        seek_or_fail(old_archive, position, SEEK_SET, settings.archive_name);
        int next = std::fgetc(old_archive);
        if (!read && (next == 0 || next == EOF)) return true;
        std::string where = members->empty() ? "at its first member" : "after the member " + members->back().name;
        std::string text = std::string(settings.archive_name) + " - damaged " + where +
                           ": not changed (extract what can be extracted with \"pemrix x\", then build a new archive)";
        errno = 0;
        show_message("Error:", text.c_str());
        return false;
    }
}

void merge_archive(FILE* old_archive, const std::vector<OldMember>& members, FILE* new_archive) {
    MemberIndex index = index_members(members);
    std::vector<bool> dropped(members.size(), false);
    Gathered gathered;
    std::vector<Decision> decisions;
    if (settings.delete_members) {
        delete_members(&dropped, members, index);
    } else {
        for (int i = 0; i < settings.file_arg_count; ++i) gather_path(&gathered, settings.file_args[i], true);
        settle_entries(&gathered.entries);
        decisions = decide(gathered.entries, members, index, &dropped);
    }

    // The old members stay in their order. A file that replaces members takes the place of
    // the first of them; any other is written before the first member that sorts after it,
    // which in an archive in order is its place by name.
    auto write = [&](const Decision& decision) {
        const NewEntry& entry = *decision.entry;
        if (write_entry(entry, new_archive)) {
            // Under m, only a file that went into the archive by this run may be erased.
            if (settings.move_sources && !entry.directory) record_moved(entry.path.c_str(), &entry.status);
        } else if (decision.fallback >= 0) {
            copy_old_member(old_archive, new_archive, members[(size_t)decision.fallback]);
        }
    };
    std::unordered_map<size_t, std::vector<const Decision*>> in_place;
    for (const Decision& decision : decisions) {
        if (decision.slot >= 0) in_place[(size_t)decision.slot].push_back(&decision);
    }
    size_t next = 0;
    auto write_before = [&](const std::string* key) {
        for (; next < decisions.size(); ++next) {
            if (key != nullptr && order_of(decisions[next].entry->key, *key) >= 0) break;
            if (decisions[next].slot < 0) write(decisions[next]);
        }
    };
    for (size_t i = 0; i < members.size(); ++i) {
        std::string key = name_key(members[i].name.c_str());
        write_before(&key);
        auto replacing = in_place.find(i);
        if (replacing != in_place.end()) {
            for (const Decision* decision : replacing->second) write(*decision);
        }
        if (!dropped[i]) copy_old_member(old_archive, new_archive, members[i]);
    }
    write_before(nullptr);
}
