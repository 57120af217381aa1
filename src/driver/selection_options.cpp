/*
 * Handles the options that pick files and the place they go. The take_ handlers only note what was
 * given, refusing an empty value where they take one; whether it suits the command is judged
 * later, in check_selection_options, once the command is in the settings. add_names_from_file
 * reads the list of names and points the settings at a joined argument array kept in CommandWords,
 * which therefore has to outlive the command's work.
 */
#include "driver/selection_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "base/settings.h"
#include "platform/host.h"

namespace {

[[noreturn]] void usage_error(const std::string& text) {
    show_message("Error:", text.c_str(), NO_CAUSE);
    std::exit(EXIT_FATAL);
}

// The class alone is not enough: a command that deletes members also modifies the archive but
// takes no files in.
bool adds_files() {
    return settings.command_class == CLASS_MODIFY && !settings.delete_members;
}

// Testing and printing to standard output share the extract class, yet create no files for these
// options to act on.
bool writes_files() {
    return settings.command_class == CLASS_EXTRACT && !settings.test_only && !settings.to_stdout;
}

}  // namespace

bool take_exclude(const char* value, CommandWords* words, const char** problem) {
    if (value[0] == '\0') {
        *problem = "--exclude needs a pattern";
        return false;
    }
    words->exclude_list.push_back(value);
    // push_back may move the vector's storage, so the pointer is set anew after each pattern,
    // along with the count.
    settings_for_parsing().exclude_patterns = words->exclude_list.data();
    settings_for_parsing().exclude_count = (int32_t)words->exclude_list.size();
    return true;
}

bool take_files_from(const char* value, CommandWords*, const char** problem) {
    if (value[0] == '\0') {
        *problem = "--files-from needs a file (- for standard input)";
        return false;
    }
    settings_for_parsing().files_from = value;
    return true;
}

bool take_null_names(const char*, CommandWords*, const char**) {
    settings_for_parsing().null_names = 1;
    return true;
}

bool take_directory(const char* value, CommandWords*, const char** problem) {
    if (value[0] == '\0') {
        *problem = "--directory needs a directory";
        return false;
    }
    settings_for_parsing().extract_directory = value;
    return true;
}

bool take_skip_existing(const char*, CommandWords*, const char**) {
    settings_for_parsing().skip_existing = 1;
    return true;
}

void check_selection_options() {
    bool standard_stream = std::strcmp(settings.archive_name, "-") == 0;
    // u, f and d need an archive to read; m would erase files whose only copy went to a pipe.
    bool plain_add = !settings.update_if_newer && !settings.move_sources && !settings.delete_members;
    if (standard_stream && settings.command_class == CLASS_MODIFY && !plain_add) {
        usage_error("the archive - (standard output) is written by a and c only");
    }
    if (settings.exclude_count > 0 && !adds_files()) usage_error("--exclude is for the commands that add files: a, u, f, m and c");
    if (settings.null_names && settings.files_from == nullptr) usage_error("--null is for the names of --files-from");
    if (settings.extract_directory != nullptr && !writes_files()) usage_error("--directory (-C) is for x and e");
    if (settings.skip_existing && !writes_files()) usage_error("--skip-existing is for x and e");
    if (settings.skip_existing && settings.force) usage_error("--skip-existing and option f contradict each other");
    // A modifying command passes because its archive "-" is standard output, which leaves standard
    // input free for the names.
    if (settings.files_from != nullptr && std::strcmp(settings.files_from, "-") == 0 &&
        std::strcmp(settings.archive_name, "-") == 0 && settings.command_class != CLASS_MODIFY) {
        usage_error("standard input cannot hold both the archive and the names of --files-from");
    }
}

void add_names_from_file(CommandWords* words) {
    if (settings.files_from == nullptr) return;
    bool from_stdin = std::strcmp(settings.files_from, "-") == 0;
    FILE* list = stdin;
    if (!from_stdin) {
        OpenedStream opened = open_stream(settings.files_from, "rb");
        if (opened.stream == nullptr) fatal_error(settings.files_from, opened.cause);
        list = opened.stream;
    }
    int end = settings.null_names ? '\0' : '\n';
    std::string name;
    // c is an int so that EOF stays distinct from a 0xFF byte. Only the end character splits
    // names: a carriage return before a newline stays in the name, as does a newline under --null.
    for (int c; (c = std::fgetc(list)) != EOF;) {
        if (c != end) {
            name.push_back((char)c);
            continue;
        }
        // An empty line (or two NULs in a row) names nothing.
        if (!name.empty()) words->listed_names.push_back(name);
        name.clear();
    }
    // fgetc returns EOF for a failure as well as at the end, so this comes before the last name,
    // which may lack its end character, is accepted.
    if (std::ferror(list)) fatal_error(settings.files_from, errno);
    if (!name.empty()) words->listed_names.push_back(name);
    if (!from_stdin) std::fclose(list);
    words->all_arguments.assign(settings.file_args, settings.file_args + settings.file_arg_count);
    // Pointers are taken only now that listed_names is complete: a later push_back could move the
    // strings and leave these pointers dangling.
    for (std::string& listed : words->listed_names) words->all_arguments.push_back(listed.data());
    settings_for_parsing().file_args = words->all_arguments.data();
    settings_for_parsing().file_arg_count = (int32_t)words->all_arguments.size();
}
