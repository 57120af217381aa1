// The list command and member selection by name.
#pragma once
#include <cstdint>
#include <vector>

void list_archive();

// Which of the file arguments have named a member so far in one walk of an archive.
struct MemberSelection {
    std::vector<bool> matched;  // by index into settings.file_args
};
void start_selection(MemberSelection* selection);
// True when no file arguments were given or one of them names the member (compare_names);
// every argument that names it is marked as matched.
bool member_selected(MemberSelection* selection, const char* name);
// "<name>: not in the archive" for every argument that named no member (a problem).
void report_unmatched(const MemberSelection* selection);
// Sizes are taken as 64-bit so that the totals of large archives never wrap.
void print_sizes(int64_t packed, int64_t original);
void print_time(int64_t time_value);
void print_separator();
// Test hook: the current time used for the "recent" decision; 0 means the real clock.
// Setting it forgets the month limit worked out so far.
void set_list_clock(int64_t now);
