// DOS time stamps and time values, in the local time zone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "format/timestamp.h"
#include "format_fixtures.h"

using namespace format_fixtures;

namespace {

uint32_t stamp(int year, int month, int day, int hour, int minute, int second_field) {
    return ((uint32_t)(year - 1980) << 25) | ((uint32_t)month << 21) | ((uint32_t)day << 16) |
           ((uint32_t)hour << 11) | ((uint32_t)minute << 5) | (uint32_t)second_field;
}

const uint32_t FIRST = stamp(1980, 1, 1, 0, 0, 0);
const uint32_t JUNE_15_STAMP = 0x14CF73CF;  // the header bytes CF 73 CF 14
const int32_t JUNE_15_1990 = 645460230;     // 1990-06-15 14:30:30 UTC

class TimeStamps : public FormatTest {};

TEST_F(TimeStamps, StampToTimeInUtcNormalisesOutOfRangeFields) {
    struct Case { const char* what; uint32_t stamp; int64_t time_value; };
    const Case cases[] = {
        {"no time", 0, 0},
        {"CF 73 CF 14", JUNE_15_STAMP, JUNE_15_1990},
        {"first stamp", FIRST, 315532800},
        {"month 0 is December before", stamp(1990, 0, 15, 0, 0, 0), 629683200},
        {"months 13 to 15 are next year", stamp(1990, 15, 15, 0, 0, 0), 668995200},
        {"day 0 is the last day before", stamp(1990, 3, 0, 10, 0, 0), 636199200},
        {"hour 24 carries", stamp(1990, 6, 15, 24, 0, 0), 645494400},
        {"minute 63 carries", stamp(1990, 6, 15, 14, 63, 0), 645462180},
        {"seconds 62 carry", stamp(1990, 6, 15, 14, 30, 31), 645460262},
        {"past early 2038", stamp(2040, 1, 1, 0, 0, 0), 2208988800},
        {"2100 is no leap year", stamp(2100, 2, 29, 0, 0, 0), 4107542400},
        {"last stamp", stamp(2107, 12, 31, 23, 59, 29), 4354819198},
    };
    for (const Case& c : cases) EXPECT_EQ(stamp_to_time(c.stamp), c.time_value) << c.what;
}

TEST_F(TimeStamps, TimeToStampDropsOddSecondsAndClamps) {
    struct Case { const char* what; int64_t time_value; uint32_t stamp; };
    const Case cases[] = {
        {"even second", JUNE_15_1990, JUNE_15_STAMP},
        {"odd second goes down", JUNE_15_1990 + 1, JUNE_15_STAMP},
        {"first second of 1980", 315532800, FIRST},
        {"last second of 1979 clamps", 315532799, FIRST},
        {"time 0 clamps", 0, FIRST},
        {"before 1970 clamps", INT32_MIN, FIRST},
        {"leap day", 951825600, stamp(2000, 2, 29, 12, 0, 0)},
        {"last 32-bit time value", INT32_MAX, stamp(2038, 1, 19, 3, 14, 3)},
        {"past early 2038", 2208988801, stamp(2040, 1, 1, 0, 0, 0)},
        {"2100", 4107542400, stamp(2100, 3, 1, 0, 0, 0)},
        {"last second of 2107", 4354819199, stamp(2107, 12, 31, 23, 59, 29)},
        {"2108 clamps", 4354819200, stamp(2107, 12, 31, 23, 59, 29)},
    };
    for (const Case& c : cases) EXPECT_EQ(time_to_stamp(c.time_value), c.stamp) << c.what;
}

TEST_F(TimeStamps, StampsHoldWallClockTimeOfTheZone) {
    struct Case { const char* zone; int32_t time_value; };
    const Case cases[] = {
        {"UTC", JUNE_15_1990},
        {"<+03>-3", JUNE_15_1990 - 3 * 3600},
        {"<-05>5", JUNE_15_1990 + 5 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", JUNE_15_1990 - 2 * 3600},  // summer time in June
    };
    for (const Case& c : cases) {
        use_time_zone(c.zone);
        EXPECT_EQ(stamp_to_time(JUNE_15_STAMP), c.time_value) << c.zone;
        EXPECT_EQ(time_to_stamp(c.time_value), JUNE_15_STAMP) << c.zone;
    }
    // A winter stamp in the same zone is one hour off UTC only.
    use_time_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(stamp_to_time(stamp(1990, 1, 15, 12, 0, 0)) + 3600, stamp_to_time(stamp(1990, 1, 15, 13, 0, 0)));
    use_time_zone("UTC");
    int32_t utc_noon = stamp_to_time(stamp(1990, 1, 15, 12, 0, 0));
    use_time_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(stamp_to_time(stamp(1990, 1, 15, 12, 0, 0)), utc_noon - 3600);
}

TEST_F(TimeStamps, EveryStampOfATimeComesBack) {
    const int32_t SPRING_1990 = 638326800;  // 1990-03-25 01:00 UTC
    const int32_t AUTUMN_1990 = 657075600;  // 1990-10-28 01:00 UTC
    // Stamps made from time values are wall-clock times that exist, so they survive the
    // way through a time value even across daylight-saving changes.
    for (const char* zone : {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30"}) {
        use_time_zone(zone);
        // From 1980 to 2107, past the end of 32-bit time values.
        for (int64_t t = 315532800 + 86400; t < 4354819199 - 86400; t += 7777777 + 3601) {
            uint32_t s = time_to_stamp(t);
            ASSERT_EQ(time_to_stamp(stamp_to_time(s)), s) << zone << " " << t;
            EXPECT_LE(std::llabs((long long)stamp_to_time(s) - t), 3601) << zone << " " << t;
        }
        // Around the spring and autumn changes of 1990, in steps of 10 minutes.
        for (int32_t change : {SPRING_1990, AUTUMN_1990}) {
            for (int32_t t = change - 7200; t < change + 7200; t += 600) {
                uint32_t s = time_to_stamp(t);
                EXPECT_EQ(time_to_stamp(stamp_to_time(s)), s) << zone << " " << t;
            }
        }
    }
}

// What the conversion was before it had its own probing: the C library's mktime, with
// the daylight-saving state left to the zone's rules.
int64_t stamp_to_time_by_mktime(uint32_t s) {
    if (s == 0) return 0;
    struct tm fields = {};
    fields.tm_year = (int)(s >> 25) + 80;
    fields.tm_mon = (int)((s >> 21) & 0x0F) - 1;
    fields.tm_mday = (int)((s >> 16) & 0x1F);
    fields.tm_hour = (int)((s >> 11) & 0x1F);
    fields.tm_min = (int)((s >> 5) & 0x3F);
    fields.tm_sec = (int)(s & 0x1F) * 2;
    fields.tm_isdst = -1;
    errno = 0;
    time_t t = std::mktime(&fields);
    return t == (time_t)-1 && errno != 0 ? 0 : (int64_t)t;
}

// The moments in [from, to) where the zone's UTC offset changes.
std::vector<int64_t> offset_changes(int64_t from, int64_t to) {
    std::vector<int64_t> changes;
    auto offset_at = [](int64_t t) {
        time_t value = (time_t)t;
        struct tm fields;
        localtime_r(&value, &fields);
        return (long)fields.tm_gmtoff;
    };
    for (int64_t t = from; t + 21600 <= to; t += 21600) {
        if (offset_at(t) == offset_at(t + 21600)) continue;
        int64_t low = t, high = t + 21600;  // offset changes in (low, high]
        while (high - low > 1) {
            int64_t middle = low + (high - low) / 2;
            (offset_at(middle) == offset_at(low) ? low : high) = middle;
        }
        changes.push_back(high);
    }
    return changes;
}

// The conversion agrees with mktime call for call: on stamps of every field value, and
// on every minute (with each seconds field) around each offset change, where wall-clock
// times are missing or occur twice and the answer depends on the conversion before.
TEST_F(TimeStamps, StampToTimeAgreesWithTheStandardConversionCallForCall) {
    std::vector<std::string> zones = {"UTC", "CET-1CEST,M3.5.0,M10.5.0/3", "<+0530>-5:30",
                                      "EST5EDT,M3.2.0,M11.1.0", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"};
    int named = 0;
    for (const char* name : {"Europe/Berlin", "America/New_York", "Europe/Moscow", "Australia/Lord_Howe",
                             "Pacific/Apia", "America/St_Johns", "Asia/Tehran"}) {
        if (testing_support::file_exists(std::string("/usr/share/zoneinfo/") + name)) {
            zones.push_back(std::string(":") + name);
            ++named;
        }
    }
    if (named == 0) std::printf("[ note ] no zone files in /usr/share/zoneinfo: POSIX zone rules only\n");
    std::mt19937 random(2026);
    for (const std::string& zone : zones) {
        use_time_zone(zone.c_str());
        // Both start from the offset of a time that occurs once.
        EXPECT_EQ(stamp_to_time(JUNE_15_STAMP), stamp_to_time_by_mktime(JUNE_15_STAMP)) << zone;
        int compared = 0, differed = 0;
        auto compare = [&](uint32_t s) {
            int64_t expected = stamp_to_time_by_mktime(s);
            int64_t got = stamp_to_time(s);
            if (got != expected && ++differed <= 10) {
                ADD_FAILURE() << zone << " stamp 0x" << std::hex << s << std::dec << ": " << got << ", mktime " << expected;
            }
            ++compared;
        };
        for (int i = 0; i < 20000; ++i) compare((uint32_t)random());
        std::vector<int64_t> changes = offset_changes(315532800, 4354819200LL);  // 1980 to 2108
        if (zone != "UTC" && zone != "<+0530>-5:30") {
            EXPECT_FALSE(changes.empty()) << zone;
        }
        for (int64_t change : changes) {
            for (int64_t t = change - 2 * 3600 - 60; t <= change + 2 * 3600; t += 60) {
                time_t value = (time_t)t;
                struct tm f;
                localtime_r(&value, &f);
                for (int minute_shift : {0, 30, 60}) {
                    // The wall-clock minute of t, and the ones 30 and 60 minutes later (which
                    // fall into a gap or an overlap when t is just before the change).
                    int minutes = f.tm_hour * 60 + f.tm_min + minute_shift;
                    uint32_t s = stamp(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, minutes / 60, minutes % 60, 0);
                    compare(s | (uint32_t)(random() % 32));
                    compare(s | 30u);  // second 60: looked up as 59, then added
                }
            }
        }
        EXPECT_EQ(differed, 0) << zone << ": " << differed << " of " << compared << " stamps differ";
    }
}

// A walk keeps the last conversion for the next member of the same stamp: the times are
// those of converting every stamp, in a zone whose wall-clock times around its changes
// are missing or occur twice (where the answer depends on the conversion before), also
// when conversions outside the walk come in between.
TEST_F(TimeStamps, AKeptConversionGivesWhatConvertingAgainWould) {
    use_time_zone("CET-1CEST,M3.5.0,M10.5.0/3");
    std::mt19937 random(19);
    std::vector<uint32_t> stamps;
    for (int64_t change : offset_changes(631152000, 662688000)) {  // 1990
        for (int64_t t = change - 3 * 3600; t <= change + 3 * 3600; t += 420) {
            time_t value = (time_t)t;
            struct tm f;
            localtime_r(&value, &f);
            int minutes = f.tm_hour * 60 + f.tm_min + (int)(random() % 61);
            uint32_t s = stamp(f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, minutes / 60, minutes % 60, 7);
            for (int repeat = (int)(random() % 4); repeat >= 0; --repeat) stamps.push_back(s);
        }
    }
    ASSERT_GT(stamps.size(), 200u);
    // Between two members, a conversion of another stamp (a file's time compared with a
    // member's) moves the guess the next conversion starts from.
    auto convert_all = [&](bool kept, bool others_between) {
        stamp_to_time(JUNE_15_STAMP);  // every pass starts from the same offset
        StampMemo memo;
        std::vector<int64_t> times;
        for (size_t i = 0; i < stamps.size(); ++i) {
            times.push_back(kept ? stamp_to_time(stamps[i], &memo) : stamp_to_time(stamps[i]));
            if (others_between && i % 3 == 0) stamp_to_time(stamps[(i * 7) % stamps.size()] ^ (1u << 11));
        }
        return times;
    };
    EXPECT_EQ(convert_all(true, false), convert_all(false, false));
    EXPECT_EQ(convert_all(true, true), convert_all(false, true));
    // A new walk sees a changed zone at once.
    StampMemo in_cet;
    int64_t cet_time = stamp_to_time(JUNE_15_STAMP, &in_cet);
    use_time_zone("UTC");
    StampMemo in_utc;
    EXPECT_EQ(stamp_to_time(JUNE_15_STAMP, &in_utc), cet_time + 2 * 3600);
}

}  // namespace
