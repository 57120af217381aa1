#include "format/timestamp.h"

#include <cstdint>
#include <ctime>

#include "platform/host.h"

// The first and the last moment a stamp can hold: 1980-01-01 00:00:00 and
// 2107-12-31 23:59:58 local time.
constexpr uint32_t FIRST_STAMP = (1u << 21) | (1u << 16);
constexpr uint32_t LAST_STAMP = (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;

int64_t stamp_to_time(uint32_t stamp) {
    if (stamp == 0) return 0;
    struct tm fields = {};
    fields.tm_year = (int)(stamp >> 25) + 80;
    fields.tm_mon = (int)((stamp >> 21) & 0x0F) - 1;
    fields.tm_mday = (int)((stamp >> 16) & 0x1F);
    fields.tm_hour = (int)((stamp >> 11) & 0x1F);
    fields.tm_min = (int)((stamp >> 5) & 0x3F);
    fields.tm_sec = (int)(stamp & 0x1F) * 2;
    int64_t time_value = local_make_time(&fields);
    // A stamp the calendar cannot convert at all counts as no time.
    return time_value == -1 ? 0 : time_value;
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
