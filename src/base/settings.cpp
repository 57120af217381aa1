#include "base/settings.h"

#include <cstring>

Settings settings;

void reset_settings() {
    std::memset(&settings, 0, sizeof settings);
    settings.file_args = nullptr;
    settings.program_name = "pemrix";
    settings.archive_name = "";
}
