// The list command and member selection by name.
#pragma once
#include <cstdint>

void list_archive();
bool member_selected(const char* name);
void print_sizes(int32_t packed, int32_t original);
void print_time(int32_t time_value);
void print_separator();
// Test hook: the current time used for the "recent" decision; 0 means the real clock.
void set_list_clock(int32_t now);
