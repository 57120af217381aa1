// The list command and member selection by name.
#pragma once
#include <cstdint>

void list_archive();
// True when no file arguments were given or one of them names the member (compare_names).
bool member_selected(const char* name);
// Sizes are taken as 64-bit so that the totals of large archives never wrap.
void print_sizes(int64_t packed, int64_t original);
void print_time(int64_t time_value);
void print_separator();
// Test hook: the current time used for the "recent" decision; 0 means the real clock.
// Setting it forgets the month limit worked out so far.
void set_list_clock(int64_t now);
