/*
 * Matches the words ahead of the command word against a table of options and stores what they ask
 * for in the settings. Each row brings its own handler, so take_long_options only splits name from
 * value, checks that a value is there exactly when the row wants one, and calls the handler. A
 * handler that returns false ends the run with the message it left behind. The help text is
 * printed from the same table, so a new row shows up there by itself.
 */
#include "driver/long_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/settings.h"
#include "driver/selection_options.h"
#include "driver/member_form.h"

// The message is set before the value is checked; the caller looks at it only when the handler
// returns false.
static bool take_method(const char* value, CommandWords*, const char** problem) {
    *problem = "--method takes lh0, lh1, lh5, lh6 or lh7";
    return take_method_name(value);
}

static bool take_level(const char* value, CommandWords*, const char** problem) {
    *problem = "--header-level takes 0, 1 or 2";
    return take_header_level(value);
}

// Writes the same field as --best and --effort, so the last of the three on the command line wins.
static bool take_fast(const char*, CommandWords*, const char**) {
    settings_for_parsing().effort = EFFORT_FAST;
    return true;
}

static bool take_best(const char*, CommandWords*, const char**) {
    settings_for_parsing().effort = EFFORT_BEST;
    return true;
}

static bool take_effort(const char* value, CommandWords*, const char** problem) {
    *problem = "--effort takes a number from 1 (fastest) to 9 (smallest)";
    // Exactly one digit passes: "7" is stored as 7, "10" fails on its second character, and an
    // empty value fails on the first test, before value[1] is looked at.
    if (value[0] < '1' || value[0] > '9' || value[1] != '\0') return false;
    settings_for_parsing().effort = (int8_t)(value[0] - '0');
    return true;
}

static bool take_json(const char*, CommandWords*, const char**) {
    settings_for_parsing().json_list = 1;
    return true;
}

// One row per option, in the order --help shows them, grouped by what they choose.
static const LongOption LONG_OPTIONS[] = {
    // What new members are made of.
    {"--method", nullptr, true, "lh0|lh1|lh5|lh6|lh7", "method of new members (lh1; or PEMRIX_METHOD)", take_method},
    {"--header-level", nullptr, true, "0|1|2", "header level of new members (0; 1 for lh5 to lh7; or PEMRIX_HEADER_LEVEL)",
     take_level},
    {"--fast", nullptr, false, nullptr, "lh5 to lh7: code faster, a little larger (--effort=1)", take_fast},
    {"--best", nullptr, false, nullptr, "lh5 to lh7: the smallest members, slower (--effort=9)", take_best},
    {"--effort", nullptr, true, "1..9", "lh5 to lh7: from 1 (--fast) over 6 (the default) to 9 (--best)", take_effort},

    // Which members and files, and where they go.
    {"--exclude", nullptr, true, "PATTERN", "a, u, f, m, c: leave out files whose path or name matches (repeatable)",
     take_exclude},
    {"--files-from", nullptr, true, "FILE", "take file arguments from FILE, one a line (- standard input)",
     take_files_from},
    {"--null", nullptr, false, nullptr, "the names of --files-from end in NUL bytes (find -print0)", take_null_names},
    {"--directory", "-C", true, "DIR", "x, e: extract beneath DIR instead of the current directory", take_directory},
    {"--skip-existing", nullptr, false, nullptr, "x, e: never overwrite; skip each existing file with a note",
     take_skip_existing},

    // How the archive is read and written.

    // What listings and tests print.
    {"--json", nullptr, false, nullptr, "l and v: one JSON object a line for each member, nothing else", take_json},

    {nullptr, nullptr, false, nullptr, nullptr, nullptr},  // the end
};

// A row matches only when its whole name is followed by the end of the word or by '='.
// "--effort=7" gives the value "7", "--effort" a null value, "--effort=" an empty but non-null one
// that the handler has to judge, and "--efforts" matches nothing.
static const LongOption* find_option(const char* word, const char** value) {
    for (const LongOption& option : LONG_OPTIONS) {
        if (option.name == nullptr) continue;
        size_t length = std::strlen(option.name);
        if (std::strncmp(word, option.name, length) != 0) continue;
        if (word[length] == '\0') {
            *value = nullptr;
            return &option;
        }
        if (word[length] == '=') {
            *value = word + length + 1;
            return &option;
        }
    }
    return nullptr;
}

// Compares the whole word, so "-C" matches but "-Cdir" does not.
static const LongOption* find_short(const char* word) {
    for (const LongOption& option : LONG_OPTIONS)
        if (option.short_name != nullptr && std::strcmp(word, option.short_name) == 0) return &option;
    return nullptr;
}

[[noreturn]] static void usage_error(const std::string& text) {
    show_message("Error:", text.c_str(), NO_CAUSE);
    std::exit(EXIT_FATAL);
}

int take_long_options(int argc, char** argv, int first, CommandWords* words) {
    int i = first;
    while (i < argc) {
        const char* word = argv[i];
        const char* value = nullptr;
        const LongOption* option = nullptr;
        if (std::strncmp(word, "--", 2) == 0) {
            option = find_option(word, &value);
            // Not an error here: i still points at the unknown word, and the caller gets it back
            // as the first one not consumed.
            if (option == nullptr) break;
            i += 1;
        } else if ((option = find_short(word)) != nullptr) {
            if (i + 1 >= argc) usage_error(std::string(word) + " needs a value");
            value = argv[i + 1];
            i += 2;
        } else {
            break;
        }
        // Handlers rely on this check and the next: value is non-null when takes_value is set and
        // null otherwise.
        if (option->takes_value && value == nullptr) usage_error(std::string(option->name) + " needs a value: " +
                                                                  option->name + "=" + option->value_name);
        if (!option->takes_value && value != nullptr)
            usage_error(std::string(option->name) + " takes no value");
        const char* problem = nullptr;
        if (!option->take(value, words, &problem))
            usage_error(problem != nullptr ? std::string(problem)
                                           : std::string("bad value '") + value + "' for " + option->name);
    }
    return i;
}

void print_long_options_help() {
    bool any = false;
    for (const LongOption& option : LONG_OPTIONS) {
        if (option.name == nullptr) continue;
        if (!any) std::printf("\nLong options (before the command word):\n");
        any = true;
        std::string left = option.name;
        if (option.takes_value) left += std::string("=") + option.value_name;
        if (option.short_name != nullptr) left += std::string(", ") + option.short_name + " " + option.value_name;
        // 26 is a minimum width: "--directory=DIR, -C DIR" (23 characters) is padded, while the 28
        // characters of the --method entry are printed whole and push their help text to the
        // right.
        std::printf("  %-26s %s\n", left.c_str(), option.help);
    }
}
