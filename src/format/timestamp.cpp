#include "format/timestamp.h"

#include <cstdint>
#include <ctime>

#include "platform/host.h"

// The first and the last moment a stamp can hold: 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58 local time.
constexpr uint32_t FIRST_STAMP = (1u << 21) | (1u << 16);
constexpr uint32_t LAST_STAMP = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

// Days from 1970-01-01 to the date (proleptic Gregorian; month 1 to 12).
static int64_t days_from_civil(int64_t year, int month, int day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    int64_t year_of_era = year - era * 400;
    int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + day_of_era - 719468;
}

// A local wall-clock time counted like a time value: seconds since 1970-01-01 00:00:00 of
// the same calendar, as if the zone were UTC.
static int64_t wall_seconds(const struct tm& fields) {
    return days_from_civil(fields.tm_year + 1900LL, fields.tm_mon + 1, fields.tm_mday) * 86400 +
           fields.tm_hour * 3600LL + fields.tm_min * 60LL + fields.tm_sec;
}

// The UTC offset that the last conversion found; the next one starts from it. The C
// library's own inverse conversion (mktime) starts the same way from a guess it keeps for
// the whole process, so the results agree with it call for call, also for the wall-clock
// times that occur twice; a guess of each caller's own would answer such a time differently
// from one caller to the next. Headers are read by one thread.
static int64_t last_offset = 0;

// The time value of a local wall-clock time (wall = wall_seconds of it, its seconds at
// most 59), by the probing that the C library's mktime does: guess with an offset, look
// at the local time of the guess, correct by the difference. It looks the zone up through
// local_breakdown (whose rules the C library reads once) and not through mktime, which
// looks at TZ and the zone file again on every call. A wall-clock time in a gap (spring
// forward) has no exact answer: the probing oscillates, and the answer is the one in
// daylight-saving time when only one of the two is. -1 when the zone cannot be read.
static int64_t wall_to_time(int64_t wall) {
    int64_t t = wall - last_offset, t1 = t, t2 = t;
    bool dst2 = false;
    for (int probes = 6;;) {
        struct tm fields;
        if (!local_breakdown(t, &fields)) return -1;
        int64_t difference = wall - wall_seconds(fields);
        if (difference == 0) break;
        bool dst = fields.tm_isdst > 0;
        if (t == t1 && t != t2 && (fields.tm_isdst < 0 || dst2 <= dst)) break;
        if (--probes == 0) return -1;
        t1 = t2, t2 = t, t += difference, dst2 = dst;
    }
    last_offset = wall - t;
    return t;
}

static int64_t convert_stamp(uint32_t stamp);

int64_t stamp_to_time(uint32_t stamp) {
    return stamp == 0 ? 0 : convert_stamp(stamp);
}

// Converting a stamp again from the offset its conversion left gives the same time and
// leaves the offset as it is: the kept time is what converting again would give.
int64_t stamp_to_time(uint32_t stamp, StampMemo* memo) {
    if (stamp == 0) return 0;
    if (stamp != memo->stamp || last_offset != memo->offset) {
        memo->time = convert_stamp(stamp);
        memo->stamp = stamp;
        memo->offset = last_offset;
    }
    return memo->time;
}

static int64_t convert_stamp(uint32_t stamp) {
    // Out-of-range months carry into the year; days, hours, minutes and seconds simply add
    // up, as the standard conversion normalises them.
    int64_t year = 1980 + (stamp >> 25);
    int month = (int)((stamp >> 21) & 0x0F) - 1;  // 0 to 11, or -1 and 12 to 14
    year += month < 0 ? -1 : month / 12;
    month = (month + 12) % 12;
    int day = (int)((stamp >> 16) & 0x1F);
    int hour = (int)((stamp >> 11) & 0x1F);
    int minute = (int)((stamp >> 5) & 0x3F);
    int second = (int)(stamp & 0x1F) * 2;
    // Seconds 60 to 62 are looked up as 59 and added afterwards, as the standard
    // conversion does (they may be a leap second).
    int searched_second = second > 59 ? 59 : second;
    int64_t wall = (days_from_civil(year, month + 1, 1) + day - 1) * 86400 + hour * 3600LL + minute * 60LL +
                   searched_second;
    int64_t time_value = wall_to_time(wall);
    // A stamp the calendar cannot convert at all counts as no time.
    return time_value == -1 ? 0 : time_value + second - searched_second;
}

uint32_t time_to_stamp(int64_t time_value) {
    struct tm fields;
    if (!local_breakdown(time_value, &fields)) return FIRST_STAMP;
    int year = fields.tm_year + 1900;
    if (year < 1980) return FIRST_STAMP;
    if (year > 2107) return LAST_STAMP;
    return ((uint32_t)(year - 1980) << 25) | ((uint32_t)(fields.tm_mon + 1) << 21) |
           ((uint32_t)fields.tm_mday << 16) | ((uint32_t)fields.tm_hour << 11) |
           ((uint32_t)fields.tm_min << 5) | ((uint32_t)fields.tm_sec / 2);
}
