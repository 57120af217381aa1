#include "base/settings.h"

#include <cstring>

Settings settings;

Settings& settings_for_parsing() {
    return settings;
}

void reset_settings() {
    std::memset(&settings, 0, sizeof settings);
    settings.file_args = nullptr;
    settings.program_name = "pemrix";
    settings.archive_name = "";
    std::memcpy(settings.new_method, "-lh1-", 6);
    settings.effort = EFFORT_DEFAULT;
}
