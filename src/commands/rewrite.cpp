// Placeholder until the archive rewrite lands.
#include "commands/rewrite.h"
#include "driver/messages.h"
void rewrite_archive() { fatal_error("rewrite is not built yet"); }
