/*
 * Settles the method and header level of new members from a long option, else an environment
 * variable, else a default. The two take_ functions serve options and variables alike and raise
 * the given flags; settle_member_form reads those flags to see what is still open, so it has to
 * run after the options are parsed.
 */
#include "driver/member_form.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/messages.h"
#include "base/settings.h"
#include "platform/host.h"

static const char METHOD_VARIABLE[] = "PEMRIX_METHOD";
static const char LEVEL_VARIABLE[] = "PEMRIX_HEADER_LEVEL";

static const char* const METHOD_NAMES[] = {"lh0", "lh1", "lh5", "lh6", "lh7"};

bool take_method_name(const char* value) {
    std::string word = value;
    // Strips the dashes of the full form: "-lh5-" becomes "lh5", while "-lh5" has only four
    // characters, stays as it is and matches no name.
    if (word.size() == 5 && word.front() == '-' && word.back() == '-') word = word.substr(1, 3);
    for (const char* name : METHOD_NAMES) {
        if (word != name) continue;
        Settings& parsed = settings_for_parsing();
        parsed.new_method[0] = '-';
        std::memcpy(parsed.new_method + 1, name, 3);
        parsed.new_method[4] = '-';
        parsed.new_method[5] = '\0';
        parsed.method_given = 1;
        return true;
    }
    return false;
}

bool take_header_level(const char* value) {
    if (value[0] < '0' || value[0] > '2' || value[1] != '\0') return false;
    settings_for_parsing().header_level = (int8_t)(value[0] - '0');
    settings_for_parsing().level_given = 1;
    return true;
}

[[noreturn]] static void bad_variable(const char* variable, const char* value, const char* choices) {
    std::string text = std::string("bad value '") + value + "' in " + variable + " (" + choices + ")";
    show_message("Error:", text.c_str(), NO_CAUSE);
    std::exit(EXIT_FATAL);
}

void settle_member_form() {
    const char* method = environment_value(METHOD_VARIABLE);
    // An empty variable counts as unset. One that an option overrules is not parsed, so a bad
    // value in it does not end the run.
    if (!settings.method_given && method != nullptr && method[0] != '\0' && !take_method_name(method)) {
        bad_variable(METHOD_VARIABLE, method, "lh0, lh1, lh5, lh6 or lh7");
    }
    const char* level = environment_value(LEVEL_VARIABLE);
    if (!settings.level_given && level != nullptr && level[0] != '\0' && !take_header_level(level)) {
        bad_variable(LEVEL_VARIABLE, level, "0, 1 or 2");
    }
    // Every reader of the static-Huffman methods reads level 1: it came with them. Level 0
    // stays the form of "-lh0-" and "-lh1-" members, which the oldest readers know.
    bool later_method = std::strcmp(settings.new_method, "-lh0-") != 0 && std::strcmp(settings.new_method, "-lh1-") != 0;
    // The variable above raises level_given too, so with lh5 a level 0 from either source stays 0;
    // with neither it becomes 1.
    if (!settings.level_given && later_method) settings_for_parsing().header_level = 1;
}
