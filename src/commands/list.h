// The list command and member selection by name.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

void list_archive();

// Which of the file arguments have named a member so far in one walk of an archive.
struct MemberSelection {
    std::vector<bool> matched;  // by index into settings.file_args
    std::vector<bool> named;    // matched by a member's whole name
    // The arguments as folders (separators at the end dropped), sorted by compare_names,
    // with their indexes; and the indexes of those that hold a pattern (name_pattern.h).
    std::vector<std::pair<std::string, int>> folders;
    std::vector<int> patterns;
};
void start_selection(MemberSelection* selection);
// True when no file arguments were given or one of them selects the member: names it
// (compare_names), holds a pattern that matches it, or, when it has named no member so far,
// names a folder the member lies beneath. So an argument that names a directory member
// ("dir/") selects that member alone, as before folders were selected, in an archive in
// order, where the directory member comes before its contents; a pattern selects what it
// matches wherever the member of its own name stands. Every argument that selects the
// member is marked as matched.
bool member_selected(MemberSelection* selection, const char* name);
// "<name>: not in the archive" for every argument that named no member (a problem).
void report_unmatched(const MemberSelection* selection);
// Sizes are taken as 64-bit so that the totals of large archives never wrap.
void print_sizes(int64_t packed, int64_t original);
// The current time that decides which member times are recent (0: the real clock, read
// when first needed), and the month limit worked out from it: six months before the
// current month, a member time in a later month shows its time of day in the short form,
// an older one its year.
struct ListClock {
    int64_t now = 0;
    bool known = false;
    int recent_limit = 0;
};
void print_time(int64_t time_value, ListClock* clock);
void print_separator();
