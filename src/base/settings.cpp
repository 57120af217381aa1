/*
 * Holds one static settings record, reached through a const and a writable reference; until
 * reset_settings runs it is all zero, with null names and effort 0.
 */
#include "base/settings.h"

#include <cstring>

// The one record behind both views.
static Settings parsed_settings;
const Settings& settings = parsed_settings;

Settings& settings_for_parsing() {
    return parsed_settings;
}

void reset_settings() {
    std::memset(&parsed_settings, 0, sizeof parsed_settings);
    parsed_settings.file_args = nullptr;
    parsed_settings.program_name = "pemrix";
    parsed_settings.archive_name = "";
    // The sixth byte is the literal's NUL, so new_method is filled exactly.
    std::memcpy(parsed_settings.new_method, "-lh1-", 6);
    parsed_settings.effort = EFFORT_DEFAULT;
}
