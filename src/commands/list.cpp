/*
 * Lists the members of an archive as text or JSON lines, and decides by name which members the
 * file arguments select. For each header read, list_archive asks member_selected, prints a line,
 * adds the sizes to the totals, then passes over the data to reach the next header. The
 * MemberSelection must go through start_selection before the first member, and it gathers marks
 * during the walk, so report_unmatched has its answer only after the last one. One ListClock
 * serves the whole listing, so that every line judges recent times by the same limit.
 */
#include "commands/list.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "base/messages.h"
#include "base/names.h"
#include "base/settings.h"
#include "commands/archive_open.h"
#include "commands/list_json.h"
#include "format/header.h"
#include "format/naming.h"
#include "platform/host.h"
#include "select/name_pattern.h"

// Three letters a month without separators: month 3 starts at offset 6, and "%.3s" stops the print
// after "Mar".
static const char MONTH_NAMES[] = "JanFebMarAprMayJunJulAugSepOctNovDec";


void start_selection(MemberSelection* selection) {
    selection->matched.assign((size_t)settings.file_arg_count, false);
    selection->named.assign((size_t)settings.file_arg_count, false);
    selection->folders.clear();
    selection->patterns.clear();
    for (int i = 0; i < settings.file_arg_count; ++i) {
        // An argument made only of separators becomes empty here and is left out of the folders.
        std::string folder = settings.file_args[i];
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
        if (!folder.empty()) selection->folders.emplace_back(folder, i);
        if (has_pattern_characters(settings.file_args[i])) selection->patterns.push_back(i);
    }
    // The binary search in select_beneath_folders needs this order. Each folder carries its
    // argument's index, because dropping separators can change the order.
    std::sort(selection->folders.begin(), selection->folders.end(),
              [](const auto& a, const auto& b) { return compare_names(a.first.c_str(), b.first.c_str()) < 0; });
}

// Marks the folder arguments that name one of the folders above name.
static bool select_beneath_folders(MemberSelection* selection, const char* name) {
    // Each separator in name ends one folder above it: "a/b/c" is looked up as "a", then as "a/b".
    // The last component is never looked up, since it is the member itself.
    bool selected = false;
    std::string above;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c != '/' && *c != '\\') continue;
        above.assign(name, (size_t)(c - name));
        auto first = std::lower_bound(
            selection->folders.begin(), selection->folders.end(), above,
            [](const auto& folder, const std::string& key) { return compare_names(folder.first.c_str(), key.c_str()) < 0; });
        // Several arguments can stand for one folder ("dir" and "dir/" both become "dir"), so the
        // whole equal range is marked.
        for (auto folder = first;
             folder != selection->folders.end() && compare_names(folder->first.c_str(), above.c_str()) == 0; ++folder) {
            // An argument that has already named a member in full no longer selects what lies
            // beneath it.
            if (selection->named[(size_t)folder->second]) continue;
            selection->matched[(size_t)folder->second] = true;
            selected = true;
        }
    }
    return selected;
}

bool member_selected(MemberSelection* selection, const char* name) {
    if (settings.file_arg_count == 0) return true;
    // The arguments are sorted by compare_names: the ones that name the member stand together.
    char** args = settings.file_args;
    char** first = std::lower_bound(args, args + settings.file_arg_count, name,
                                    [](const char* arg, const char* key) { return compare_names(arg, key) < 0; });
    // No early return once something selects the member: an argument left unmarked would be
    // reported as not in the archive.
    bool selected = false;
    for (char** arg = first; arg != args + settings.file_arg_count && compare_names(*arg, name) == 0; ++arg) {
        selection->matched[(size_t)(arg - args)] = true;
        selection->named[(size_t)(arg - args)] = true;
        selected = true;
    }
    // Comes after the loop above, which sets named: for the member "dir/" the argument "dir/"
    // counts as its name, not as a folder above it.
    if (select_beneath_folders(selection, name)) selected = true;
    for (int i : selection->patterns) {
        if (!pattern_matches(settings.file_args[i], name)) continue;
        selection->matched[(size_t)i] = true;
        selected = true;
    }
    return selected;
}

void report_unmatched(const MemberSelection* selection) {
    for (int i = 0; i < settings.file_arg_count; ++i) {
        if (!selection->matched[(size_t)i]) report_reason(settings.file_args[i], NOT_IN_ARCHIVE_TEXT);
    }
}

void print_separator() {
    std::fputs(settings.verbose_list ? "------- ------- ------ ---- ----------------- -------------\n"
                                     : "------- ------ ------------ --------------------\n",
               stdout);
}

void print_sizes(int64_t packed, int64_t original) {
    if (settings.verbose_list) std::printf("%7lld ", (long long)packed);
    std::printf("%7lld ", (long long)original);
    // Without an original size there is no ratio, and the division below would be by zero; the
    // stars fill the six columns of "100.0%".
    if (original == 0) {
        std::fputs("******", stdout);
        return;
    }
    // Sizes from 64-bit fields reach far beyond what the product holds in 64 bits.
    long long tenths = (long long)((__int128)packed * 1000 / original);
    // The ratio in tenths of a percent, cut off and not rounded: 1 of 3 gives 333, printed as
    // 33.3%. The remainder of a negative value is negative, and its sign must not appear after the
    // point.
    long long digit = tenths % 10;
    std::printf("%3lld.%1lld%%", tenths / 10, digit < 0 ? -digit : digit);
}

void print_time(int64_t time_value, ListClock* clock) {
    struct tm fields;
    // A time of 0 or one that cannot be broken down prints as blanks of the column's width (17
    // verbose, 12 short), so that the name after it stays aligned.
    if (time_value == 0 || !local_breakdown(time_value, &fields)) {
        std::fputs(settings.verbose_list ? "                 " : "            ", stdout);
        return;
    }
    // Worked out once for each clock. If the current time cannot be broken down, the limit stays 0
    // and known is still set, so it is not tried again.
    if (!clock->known) {
        // Month index (12 * year + month).
        struct tm now;
        if (local_breakdown(clock->now != 0 ? clock->now : current_time(), &now)) {
            // In March 2024 this is 2024 * 12 + 3 - 6 = 24285, the index of September 2023:
            // members from October 2023 on show their time of day, future ones included.
            clock->recent_limit = (now.tm_year + 1900) * 12 + now.tm_mon + 1 - 6;
        }
        clock->known = true;
    }
    int year = fields.tm_year + 1900;
    int month = fields.tm_mon + 1;
    const char* month_name = MONTH_NAMES + 3 * (month - 1);
    if (settings.verbose_list) {
        std::printf("%.3s %2d %02d:%02d %04d", month_name, fields.tm_mday, fields.tm_hour, fields.tm_min, year);
    } else if (year * 12 + month > clock->recent_limit) {
        std::printf("%.3s %2d %02d:%02d", month_name, fields.tm_mday, fields.tm_hour, fields.tm_min);
    } else {
        std::printf("%.3s %2d  %04d", month_name, fields.tm_mday, year);
    }
}

// Sizes are never negative; a sum past the largest size stays there.
static int64_t add_saturating(int64_t total, int64_t size) {
    // Compares before adding, because signed overflow is undefined; the subtraction itself relies
    // on size not being negative.
    return total > INT64_MAX - size ? INT64_MAX : total + size;
}

// The line of one member in the listing for people.
static void print_member_line(const EntryHeader& header, ListClock* clock) {
    print_sizes(header.packed_size, header.original_size);
    if (settings.verbose_list) {
        if (header.crc_present) std::printf(" %04x", header.crc);
        else std::fputs(" ****", stdout);
    }
    std::fputs(" ", stdout);
    print_time(header.mtime, clock);
    std::printf(" %s\n", on_stdout(header.name).c_str());
}

void list_archive() {
    OpenedArchive opened;
    open_archive_or_die(settings.archive_name, &opened);
    FILE* archive = opened.stream;
    // Must come before the first ftell and read_header, which expect the stream to stand at the
    // first header.
    if (is_self_extracting_name(opened.name)) skip_program_code(archive, opened.name);
    bool verbose = settings.verbose_list != 0;
    // The JSON lines are all there is: no title, no totals.
    bool framed = !settings.quiet && !settings.json_list;
    if (framed) {
        std::printf("%s   SIZE  RATIO%s %s    STAMP   %s NAME\n", verbose ? " PACKED " : "", verbose ? "  CRC" : "",
                    verbose ? "  " : "", verbose ? "   " : "");
        print_separator();
    }
    int64_t total_packed = 0;
    int64_t total_original = 0;
    int count = 0;
    ListClock clock;
    MemberSelection selection;
    start_selection(&selection);
    EntryHeader header;
    HeaderWalk walk(opened.name, opened.read_cause);
    // Where the next header starts: told by the stream, or counted where it cannot tell (a pipe).
    long told = std::ftell(archive);
    // On a stream that cannot tell its position, offsets count from where the walk starts.
    int64_t header_offset = told >= 0 ? told : 0;
    while (read_header(archive, &header, &walk)) {
        if (member_selected(&selection, header.name)) {
            if (settings.json_list) std::printf("%s\n", member_json(header, header_offset).c_str());
            else print_member_line(header, &clock);
            total_packed = add_saturating(total_packed, header.packed_size);
            total_original = add_saturating(total_original, header.original_size);
            ++count;
        }
        // Done for unselected members too: the next read_header needs the stream just behind this
        // member's data.
        skip_member_data(archive, opened.name, header.packed_size);
        told = std::ftell(archive);
        // When counted, a header at 0 with a length of 40 and 100 packed bytes puts the next one
        // at 140.
        header_offset = told >= 0 ? told : header_offset + (int64_t)header.header_length + header.packed_size;
    }
    if (archive != stdin) std::fclose(archive);
    if (framed) {
        print_separator();
        print_sizes(total_packed, total_original);
        // Fills the place of the CRC column, which has no total, so that the time lines up with
        // those of the members.
        std::fputs(verbose ? "      " : " ", stdout);
        FileStatus status;
        // The totals line shows the archive's own modification time, or blanks when its status
        // cannot be had.
        print_time(file_status(opened.name, &status) ? status.mtime : 0, &clock);
        std::printf(" %4d file%c \n", count, count == 1 ? ' ' : 's');
    }
    // Puts the listing out before the reports on unmatched arguments.
    std::fflush(stdout);
    report_unmatched(&selection);
}
