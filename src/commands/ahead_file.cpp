#include "commands/ahead_file.h"

#include <cerrno>
#include <cstring>
#include <unordered_set>

#include "commands/output.h"
#include "platform/beneath.h"
#include "platform/fstype.h"

namespace {

// Files made ahead at most, well below what can be made and not kept at once: enough to
// keep every worker busy, and the directories they are in few enough to stay open.
constexpr int MOST_AHEAD = 4096;
static_assert(MOST_AHEAD < NEW_FILES_AT_ONCE, "room for the file written in turn");

// The name as a key: one separator, cases folded (so that a file system that folds names
// never sees two of them at once).
std::string key_of(const std::string& name) {
    std::string key = name;
    for (char& c : key) {
        if (c == '\\') c = '/';
        else if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return key;
}

// The levels of the directory a key is in: "a", "a/b" for "a/b/f".
std::vector<std::string> levels_of(const std::string& key) {
    std::vector<std::string> levels;
    for (size_t at = key.find('/'); at != std::string::npos; at = key.find('/', at + 1)) {
        if (at > 0) levels.push_back(key.substr(0, at));
    }
    return levels;
}

}  // namespace

std::unique_ptr<AheadFile> plan_ahead_file(AheadFiles* in_flight, const char* name, unsigned permissions,
                                           int64_t mtime, bool crc_present, uint16_t crc) {
    auto file = std::make_unique<AheadFile>();
    file->owner = in_flight;
    file->permissions = permissions;
    file->mtime = mtime;
    file->crc_present = crc_present;
    file->crc = crc;
    bool accepted = name_surely_accepted(name) != 0;
    file->names.push_back(key_of(name));
    if (!accepted) {
        // Its turn may give it the short form, which is held too.
        std::string short_form = name;
        make_short_name(short_form.data());
        short_form.resize(std::strlen(short_form.c_str()));
        file->names.push_back(key_of(short_form));
    }
    bool clear = accepted && in_flight->makeable < MOST_AHEAD;
    for (const std::string& key : file->names) {
        if (in_flight->names.count(key) != 0 || in_flight->directories.count(key) != 0) clear = false;
        for (std::string& level : levels_of(key)) {
            if (in_flight->names.count(level) != 0) clear = false;
            file->directories.push_back(std::move(level));
        }
    }
    for (const std::string& key : file->names) in_flight->names.insert(key);
    for (const std::string& level : file->directories) in_flight->directories.insert(level);
    const char* leaf = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') leaf = c + 1;
    }
    in_flight->files.insert(file.get());
    if (clear && *leaf != '\0' && !in_flight->making_stopped.load()) {
        file->directory = take_existing_output_directory(in_flight->output, name);
        // A missing directory is made now, unless the turn of an earlier member may make it.
        if (file->directory == -1 && in_flight->in_turn == 0) {
            file->directory = make_output_directory_ahead(in_flight->output, name, &file->made_levels);
        }
    }
    if (file->directory == -1) {
        file->in_turn = true;
        in_flight->in_turn += 1;
        return file;
    }
    file->leaf = leaf;
    file->may_make = true;
    in_flight->makeable += 1;
    return file;
}

std::unique_ptr<AheadFile> hold_ahead_directory(AheadFiles* in_flight, const char* name) {
    auto file = std::make_unique<AheadFile>();
    file->owner = in_flight;
    file->in_turn = true;
    // Its own name counts as a level, as the levels above it do.
    file->directories = levels_of(key_of(std::string(name) + "/"));
    for (const std::string& level : file->directories) in_flight->directories.insert(level);
    in_flight->in_turn += 1;
    in_flight->files.insert(file.get());
    return file;
}

bool make_ahead_file(AheadFile* file, const uint8_t* data, size_t size, uint16_t crc, bool damaged) {
    AheadFiles* in_flight = file->owner;
    bool wanted =
        file->may_make && !damaged && !(file->crc_present && crc != file->crc) && !in_flight->making_stopped.load();
    int planned = AHEAD_PLANNED;
    if (!file->state.compare_exchange_strong(planned, wanted ? AHEAD_MAKING : AHEAD_NOT_MADE)) return false;
    if (!wanted) return false;
    Outcome making = new_file_create(&file->file, file->directory, file->leaf.c_str(), file->permissions);
    if (!making.failed() && size > 0) making = new_file_write(&file->file, data, size);
    if (!making.failed()) (void)set_handle_time(file->file.handle, file->mtime);
    if (!making.failed()) making = new_file_finish(&file->file);
    bool made = !making.failed();
    // Whatever failed is done again in turn, where it is reported (a name that is taken is
    // the turn's to ask about); a disk that is full stops the making ahead.
    if (making.cause == ENOSPC || making.cause == EDQUOT) in_flight->making_stopped.store(true);
    if (!made && file->file.slot >= 0) (void)new_file_close(&file->file);
    file->state.store(made ? AHEAD_MADE : AHEAD_NOT_MADE);
    return made;
}

bool ahead_files_full(const AheadFiles* in_flight) {
    return in_flight->makeable >= MOST_AHEAD;
}

bool ahead_file_made(const AheadFile* file) {
    return file->state.load() == AHEAD_MADE;
}

void take_back_ahead_files_if_stopped(AheadFiles* in_flight) {
    if (in_flight->taken_back || !in_flight->making_stopped.load()) return;
    in_flight->taken_back = true;
    for (AheadFile* file : in_flight->files) {
        int planned = AHEAD_PLANNED;
        if (file->state.compare_exchange_strong(planned, AHEAD_TAKEN_BACK)) continue;
        // One being made is waited for: a single file's few calls.
        while (file->state.load() == AHEAD_MAKING) {
        }
        if (file->state.load() != AHEAD_MADE || file->file.slot < 0) continue;
        (void)new_file_close(&file->file);
        file->state.store(AHEAD_TAKEN_BACK);
    }
}

void keep_ahead_file(AheadFile* file) {
    new_file_keep(&file->file);
}

void report_ahead_directories(AheadFile* file) {
    report_directories_made_ahead(file->made_levels);
    file->made_levels.clear();
}

void finish_ahead_file(AheadFile* file) {
    // A worker may still be on the way to it when a fatal path has stopped the run.
    while (file->state.load() == AHEAD_MAKING) {
    }
    AheadFiles* in_flight = file->owner;
    in_flight->files.erase(file);
    if (file->file.slot >= 0 || file->file.handle >= 0) (void)new_file_close(&file->file);
    for (const std::string& key : file->names) in_flight->names.erase(in_flight->names.find(key));
    for (const std::string& level : file->directories) in_flight->directories.erase(in_flight->directories.find(level));
    if (file->in_turn) in_flight->in_turn -= 1;
    if (file->may_make) {
        release_output_directory(in_flight->output, file->directory);
        in_flight->makeable -= 1;
    }
}
