#include "commands/rewrite_merge.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "coding/freeze_ahead.h"
#include "coding/member_coding.h"
#include "commands/add_file.h"
#include "commands/member_name.h"
#include "commands/moved_files.h"
#include "commands/rewrite.h"
#include "commands/rewrite_gather.h"
#include "coding/source_file.h"
#include "format/header.h"
#include "platform/host.h"
#include "select/name_pattern.h"

namespace {

// An entry to be written (under n: reported).
struct Decision {
    const NewEntry* entry;
    long slot;      // the first member it replaces, whose place it takes (-1: none)
    long fallback;  // the old member kept when the file cannot be read (-1: none)
};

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
    probe->level = member.level;
    probe->mtime = member.mtime;
    probe->mtime_exact = member.mtime_exact;
    return time_as_member(entry.status.mtime, probe.get()) > member.mtime;
}

// Carries over the old members that stand in the old archive from position on, length
// bytes of them, unchanged.
void copy_old_members(FILE* old_archive, FILE* new_archive, const RewriteNames& names, int64_t position,
                      int64_t length) {
    if (new_archive == nullptr) return;
    NamedFiles named(names.archive_name, names.temp_archive_path);
    copy_archive_part(old_archive, position, new_archive, length);
}

void copy_old_member(FILE* old_archive, FILE* new_archive, const RewriteNames& names, const OldMember& member) {
    copy_old_members(old_archive, new_archive, names, member.position, member.length);
}

// Writes one entry (under n, reports it); false when the file could not be read.
bool write_entry(const NewEntry& entry, FILE* new_archive, const char* new_archive_name) {
    if (settings.noexec) {
        std::fprintf(stderr, "APPEND %s\n", on_stderr(entry.path.c_str()).c_str());
        return true;
    }
    auto header = std::make_unique<EntryHeader>();
    build_header(entry.path.c_str(), &entry.status, header.get());
    std::strcpy(header->name, entry.key.c_str());
    if (entry.directory) return add_directory(new_archive, new_archive_name, header.get());
    // A file a worker read and compressed is not opened again: its result is taken while
    // its name still stands for the file the worker read, as it was seen. One the worker
    // could not open, or that has gone or changed since, is opened here, which says what
    // is wrong or codes what the name stands for now.
    std::unique_ptr<FrozenFile> frozen = header->original_size > 0 ? freeze_ahead_take(entry.path.c_str()) : nullptr;
    if (frozen != nullptr && frozen->open_error == 0 &&
        source_still_named(entry.path.c_str(), frozen->opened, entry.status)) {
        return add_frozen_file(*frozen, new_archive, new_archive_name, header.get(), entry.path.c_str());
    }
    // A small file is compressed here the same way, in memory; a larger one (or one to be
    // stored as it is) from its stream, its header written again after its data.
    if (header->original_size > 0 && header->original_size <= LARGEST_FILE_IN_TURN &&
        !same_method(header->method_id, "-lh0-")) {
        frozen = freeze_in_turn(entry.path.c_str(), entry.status, settings.text_mode != 0, settings.new_method,
                                settings.effort);
        if (frozen->open_error == 0) {
            return add_frozen_file(*frozen, new_archive, new_archive_name, header.get(), entry.path.c_str());
        }
    }
    FILE* file = nullptr;
    SourceOpened opened = open_source(entry.path.c_str(), entry.status, &file);
    if (opened.state != SOURCE_OPENED) {
        report_unopened(entry.path.c_str(), opened);
        return false;
    }
    bool written = add_file(file, new_archive, new_archive_name, header.get(), settings.text_mode != 0, entry.path.c_str(),
                            &entry.status);
    std::fclose(file);
    return written;
}

void report_deleted(const char* name) {
    if (settings.noexec) std::fprintf(stderr, "DELETE %s\n", on_stderr(name).c_str());
    else if (!settings.quiet) std::printf("%s - Deleted\n", on_stdout(name).c_str());
}

// Command d: the arguments are member names, folders or patterns. An argument that names
// members deletes those, reported by the argument as typed, and no folder beneath it; one
// that names none deletes the members beneath the folder it names. A pattern also deletes
// every member it matches, each reported by its own name.
void delete_members(std::vector<bool>* dropped, const std::vector<OldMember>& members, const MemberIndex& index) {
    for (int i = 0; i < settings.file_arg_count; ++i) {
        const char* argument = settings.file_args[i];
        std::vector<size_t> found = members_named(index, members, name_key(argument));
        for (size_t m : found) (*dropped)[m] = true;
        if (!found.empty()) report_deleted(argument);
        bool pattern = has_pattern_characters(argument);
        if (!found.empty() && !pattern) continue;
        bool selected = !found.empty();
        for (size_t m = 0; m < members.size(); ++m) {
            const char* name = members[m].name.c_str();
            bool beneath = found.empty() && path_beneath(argument, name);
            if (!beneath && !(pattern && pattern_matches(argument, name))) continue;
            selected = true;
            if ((*dropped)[m]) continue;
            (*dropped)[m] = true;
            report_deleted(name);
        }
        if (!selected) report_reason(argument, NOT_IN_ARCHIVE_TEXT);
    }
}

// The entries to be written, in order, and the members they drop: a file replaces the
// members of its name, unless u or f keep the newest of them for a file that is not newer
// (the others go all the same); f writes no file without a member, and a directory has no
// member of its own.
// The keys of the directories that hold an entry: those below them are not empty.
std::unordered_set<std::string> directories_holding_entries(const std::vector<NewEntry>& entries) {
    std::unordered_set<std::string> holding;
    for (const NewEntry& entry : entries) {
        for (size_t at = entry.key.find('\\'); at != std::string::npos && at + 1 < entry.key.size();
             at = entry.key.find('\\', at + 1)) {
            holding.insert(entry.key.substr(0, at + 1));
        }
    }
    return holding;
}

std::vector<Decision> decide(const std::vector<NewEntry>& entries, const std::vector<OldMember>& members,
                             const MemberIndex& index, std::vector<bool>* dropped) {
    std::vector<Decision> decisions;
    std::vector<const NewEntry*> named_directories;
    std::vector<const std::string*> member_keys;  // of the files that have members
    // At levels 1 and 2 an empty directory is a member of its own, decided like a file.
    std::unordered_set<std::string> holding;
    if (settings.header_level != 0) holding = directories_holding_entries(entries);
    for (const NewEntry& entry : entries) {
        if (entry.directory && entry.named) named_directories.push_back(&entry);
        bool member_of_its_own = entry.directory && settings.header_level != 0 && !entry.key.empty() &&
                                 holding.count(entry.key) == 0;
        if (entry.directory && !member_of_its_own) {
            // Under n the directory is reported where its files will stand.
            if (settings.noexec) decisions.push_back(Decision{&entry, -1, -1});
            continue;
        }
        std::vector<size_t> found = members_named(index, members, entry.key);
        if (!found.empty()) member_keys.push_back(&entry.key);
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
    // f with a directory none of whose files is a member has done nothing it was asked.
    for (const NewEntry* directory : named_directories) {
        if (!settings.freshen_only) break;
        bool any = std::any_of(member_keys.begin(), member_keys.end(), [&](const std::string* key) {
            return key->compare(0, directory->key.size(), directory->key) == 0;
        });
        if (!any) report_reason(directory->path.c_str(), NOT_IN_ARCHIVE_TEXT);
    }
    return decisions;
}

}  // namespace

// Moves the old archive forward to end over a member's data. Data that fits scratch is read
// past, from the buffer the next header is read from as well: a seek costs a system call
// every time.
void skip_to(FILE* old_archive, const char* archive_name, int64_t end, std::vector<uint8_t>* scratch) {
    int64_t skip = end - tell_or_fail(old_archive, archive_name);
    if (skip >= 0 && skip <= (int64_t)scratch->size()) {
        if (std::fread(scratch->data(), 1, (size_t)skip, old_archive) == (size_t)skip) return;
        if (std::ferror(old_archive)) fatal_error(archive_name, errno);
    }
    seek_or_fail(old_archive, (long)end, SEEK_SET, archive_name);
}

bool index_old_archive(FILE* old_archive, const char* archive_name, std::vector<OldMember>* members, bool* exact) {
    if (exact != nullptr) *exact = false;
    long start = tell_or_fail(old_archive, archive_name);
    seek_or_fail(old_archive, 0, SEEK_END, archive_name);
    long archive_end = tell_or_fail(old_archive, archive_name);
    seek_or_fail(old_archive, start, SEEK_SET, archive_name);
    auto header = std::make_unique<EntryHeader>();
    HeaderWalk walk(archive_name);
    std::vector<uint8_t> scratch(1 << 16);
    for (;;) {
        long position = tell_or_fail(old_archive, archive_name);
        bool read = read_header(old_archive, header.get(), &walk);
        int64_t end = position + (int64_t)header->header_length + header->packed_size;
        if (read && end <= archive_end) {
            members->push_back(OldMember{position, end - position, header->name, header->name_case, header->level,
                                         header->mtime, header->mtime_exact});
            skip_to(old_archive, archive_name, end, &scratch);
            continue;
        }
        // The end marker, or the end of the file where a marker could stand, ends it well.
        seek_or_fail(old_archive, position, SEEK_SET, archive_name);
        int next = std::fgetc(old_archive);
        if (!read && (next == 0 || next == EOF)) {
            if (exact != nullptr) *exact = start == 0 && next == 0 && position + 1 == archive_end;
            return true;
        }
        std::string where = members->empty() ? "at its first member" : "after the member " + members->back().name;
        std::string text = std::string(archive_name) + " - damaged " + where +
                           ": not changed (extract what can be extracted with \"pemrix x\", then build a new archive)";
        show_message("Error:", text.c_str(), NO_CAUSE);
        return false;
    }
}

bool merge_archive(FILE* old_archive, const std::vector<OldMember>& members, FILE* new_archive,
                   const RewriteNames& names, MovedFiles* moved, bool old_is_exact) {
    const char* new_archive_name = names.temp_archive_path;
    MemberIndex index = index_members(members);
    std::vector<bool> dropped(members.size(), false);
    std::vector<NewEntry> entries;
    std::vector<Decision> decisions;
    if (settings.delete_members) {
        delete_members(&dropped, members, index);
    } else {
        entries = gather_arguments(names);
        decisions = decide(entries, members, index, &dropped);
    }

    // The old members stay in their order. A file that replaces members takes the place of
    // the first of them; any other is written before the first member that sorts after it,
    // which in an archive in order is its place by name.
    auto write = [&](const Decision& decision) {
        const NewEntry& entry = *decision.entry;
        if (write_entry(entry, new_archive, new_archive_name)) {
            // Under m, only a file that went into the archive by this run may be erased.
            if (settings.move_sources && !entry.directory) record_moved(moved, entry.path.c_str(), &entry.status);
        } else if (decision.fallback >= 0) {
            copy_old_member(old_archive, new_archive, names, members[(size_t)decision.fallback]);
        }
    };
    std::unordered_map<size_t, std::vector<const Decision*>> in_place;
    for (const Decision& decision : decisions) {
        if (decision.slot >= 0) in_place[(size_t)decision.slot].push_back(&decision);
    }
    // The steps in the new archive's order: an entry written, or an old member carried over.
    struct Step {
        const Decision* decision;  // nullptr: the member is carried over
        size_t member;
    };
    std::vector<Step> steps;
    size_t next = 0;
    auto write_before = [&](const std::string* key) {
        for (; next < decisions.size(); ++next) {
            if (key != nullptr && member_name_order(decisions[next].entry->key, *key) >= 0) break;
            if (decisions[next].slot < 0) steps.push_back(Step{&decisions[next], 0});
        }
    };
    for (size_t i = 0; i < members.size(); ++i) {
        std::string key = name_key(members[i].name.c_str());
        write_before(&key);
        auto replacing = in_place.find(i);
        if (replacing != in_place.end()) {
            for (const Decision* decision : replacing->second) steps.push_back(Step{decision, 0});
        }
        if (!dropped[i]) steps.push_back(Step{nullptr, i});
    }
    write_before(nullptr);
    bool only_carried_over = std::all_of(steps.begin(), steps.end(), [](const Step& step) { return step.decision == nullptr; });
    if (new_archive != nullptr && old_is_exact && only_carried_over && steps.size() == members.size()) return true;

    // The files are compressed ahead on every processor, in the order they are written.
    // A single file is compressed in turn: no threads are started for it.
    std::vector<const NewEntry*> ahead;
    for (const Step& step : steps) {
        const NewEntry* entry = step.decision != nullptr ? step.decision->entry : nullptr;
        if (entry == nullptr || entry->directory || !entry->status.is_regular) continue;
        if (entry->status.size > 0 && entry->status.size <= largest_file_ahead(settings.new_method)) {
            ahead.push_back(entry);
        }
    }
    // Storing needs no workers.
    if (new_archive != nullptr && ahead.size() >= 2 && !same_method(settings.new_method, "-lh0-")) {
        freeze_ahead_start(coding_threads(), settings.text_mode != 0, settings.new_method, settings.effort);
        for (const NewEntry* entry : ahead) freeze_ahead_expect(entry->path.c_str(), entry->status);
    }
    for (size_t at = 0; at < steps.size(); ++at) {
        if (steps[at].decision != nullptr) {
            write(*steps[at].decision);
            continue;
        }
        // Old members carried over one after another that also followed each other in the
        // old archive go over as one block.
        int64_t start = members[steps[at].member].position;
        int64_t end = start + members[steps[at].member].length;
        while (at + 1 < steps.size() && steps[at + 1].decision == nullptr && members[steps[at + 1].member].position == end) {
            ++at;
            end += members[steps[at].member].length;
        }
        copy_old_members(old_archive, new_archive, names, start, end - start);
    }
    freeze_ahead_stop();
    return false;
}
