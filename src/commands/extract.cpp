// Placeholder until extraction lands.
#include "commands/extract.h"
#include "driver/messages.h"
void extract_archive() { fatal_error("extraction is not built yet"); }
