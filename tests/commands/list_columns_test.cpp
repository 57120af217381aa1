// The columns of the listing: sizes and ratio, the date with its "recent" rule, and the
// selection of members by the file arguments.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "base/settings.h"
#include "commands/list.h"
#include "../format/format_fixtures.h"

using namespace format_fixtures;

namespace {

const int32_t JULY_10_1990 = 647611200;  // the current time of these tests, 12:00 UTC

class ListColumns : public FormatTest {};

TEST_F(ListColumns, SizesAndRatioNeverOverflow) {
    struct Case { int64_t packed, original; const char* short_form; const char* long_form; };
    // The ratio is cut off, not rounded: 2 of 3 gives 2000 / 3 = 666, shown as 66.6%, and 9999999
    // of 10000000 stays at 99.9%. An original size of 0 prints stars instead of dividing.
    // INT32_MAX times 1000 does not fit 32 bits, so the largest cases need wider arithmetic.
    // Numbers of more than seven digits widen the column and are not cut.
    const Case cases[] = {
        {617, 1234, "   1234  50.0%", "    617    1234  50.0%"},
        {2, 3, "      3  66.6%", "      2       3  66.6%"},
        {0, 0, "      0 ******", "      0       0 ******"},
        {5, 0, "      0 ******", "      5       0 ******"},
        {300, 100, "    100 300.0%", "    300     100 300.0%"},
        {1, INT32_MAX, "2147483647   0.0%", "      1 2147483647   0.0%"},
        {INT32_MAX, INT32_MAX, "2147483647 100.0%", "2147483647 2147483647 100.0%"},
        {INT32_MAX, 1, "      1 214748364700.0%", "2147483647       1 214748364700.0%"},
        {9999999, 10000000, "10000000  99.9%", "9999999 10000000  99.9%"},
    };
    for (const Case& c : cases) {
        settings_for_parsing().verbose_list = 0;
        EXPECT_EQ(printed_by([&] { print_sizes(c.packed, c.original); }), c.short_form);
        settings_for_parsing().verbose_list = 1;
        EXPECT_EQ(printed_by([&] { print_sizes(c.packed, c.original); }), c.long_form);
    }
}

TEST_F(ListColumns, DateShowsTheTimeForSixMonthsAndTheYearBefore) {
    ListClock clock{JULY_10_1990};
    struct Case { const char* what; int32_t time_value; const char* short_form; const char* long_form; };
    // The rule goes by calendar months, not days: July less February is 5 and shows the time, July
    // less January is 6 and shows the year, though January 31 is just 160 days back. The two cases
    // at that border lie one minute apart. Times later than now show the time as well, even in the
    // next year. No time gives blanks as wide as the date, 12 or 17.
    const Case cases[] = {
        {"no time", 0, "            ", "                 "},
        {"last month", 645460200, "Jun 15 14:30", "Jun 15 14:30 1990"},
        {"one-digit day and hour", 644576700, "Jun  5 09:05", "Jun  5 09:05 1990"},
        {"five months back", 633830400, "Feb  1 00:00", "Feb  1 00:00 1990"},
        {"six months back", 633830340, "Jan 31  1990", "Jan 31 23:59 1990"},
        {"a year back", 613924200, "Jun 15  1989", "Jun 15 14:30 1989"},
        {"this month, later", 649465200, "Jul 31 23:00", "Jul 31 23:00 1990"},
        {"next year", 668134920, "Mar  5 01:02", "Mar  5 01:02 1991"},
    };
    for (const Case& c : cases) {
        settings_for_parsing().verbose_list = 0;
        EXPECT_EQ(printed_by([&] { print_time(c.time_value, &clock); }), c.short_form) << c.what;
        settings_for_parsing().verbose_list = 1;
        EXPECT_EQ(printed_by([&] { print_time(c.time_value, &clock); }), c.long_form) << c.what;
    }
}

TEST_F(ListColumns, DateIsLocalTime) {
    ListClock clock{JULY_10_1990};
    // In this notation the sign is turned round: "-3" means three hours east of UTC, so 14:30
    // becomes 17:30.
    use_time_zone("<+03>-3");
    settings_for_parsing().verbose_list = 1;
    EXPECT_EQ(printed_by([&] { print_time(645460200, &clock); }), "Jun 15 17:30 1990");
    // Three hours east, the last minutes of January 31 are already in February.
    settings_for_parsing().verbose_list = 0;
    // The month compared is the local one too: in UTC this same value falls in January and shows
    // the year, here it is five months back and shows the time.
    EXPECT_EQ(printed_by([&] { print_time(633830340, &clock); }), "Feb  1 02:59");
}

TEST_F(ListColumns, SeparatorOfEachForm) {
    settings_for_parsing().verbose_list = 0;
    // The dashes follow the widths of the columns above: 7 for a size, 6 for the ratio, and 12 for
    // the short date or 17 for the long one.
    EXPECT_EQ(printed_by(print_separator), "------- ------ ------------ --------------------\n");
    settings_for_parsing().verbose_list = 1;
    EXPECT_EQ(printed_by(print_separator), "------- ------- ------ ---- ----------------- -------------\n");
}

TEST_F(ListColumns, MembersAreSelectedByWholeNamesIgnoringCase) {
    char alpha[] = "Alpha";
    char nested[] = "sub/a.txt";
    char* args[] = {alpha, nested};
    struct Case { const char* name; bool selected; };
    // Either separator and either case match, but the name must be whole: no prefix ("alph"), no
    // last component alone ("a.txt"), and no folder standing for what lies in it ("sub").
    const Case cases[] = {
        {"alpha", true}, {"ALPHA", true}, {"sub\\a.txt", true}, {"SUB\\A.TXT", true}, {"sub/a.txt", true},
        {"alph", false}, {"alphabet", false}, {"a.txt", false}, {"sub", false}, {"", false},
    };
    settings_for_parsing().file_args = args;
    settings_for_parsing().file_arg_count = 2;
    MemberSelection selection;
    start_selection(&selection);
    for (const Case& c : cases) EXPECT_EQ(member_selected(&selection, c.name), c.selected) << c.name;
    // One flag for each argument, in their order. It is set by the first name that matches and
    // stays set through the names after it that do not.
    EXPECT_EQ(selection.matched, (std::vector<bool>{true, true}));
    // Without file arguments every member is selected; the selection is started anew to take up
    // the changed count.
    settings_for_parsing().file_arg_count = 0;
    start_selection(&selection);
    EXPECT_TRUE(member_selected(&selection, "anything"));
}

}  // namespace
