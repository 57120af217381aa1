// Placeholder until the list command lands.
#include "format/list.h"
#include "driver/messages.h"
void list_archive() { fatal_error("list is not built yet"); }
