// DOS time stamps (local date and time, two-second resolution, 1980 to 2107) and time
// values (seconds since 1970 UTC, 64-bit).
#pragma once
#include <cstdint>

// Stamp 0 is no time (0); so is a stamp the calendar cannot convert.
int64_t stamp_to_time(uint32_t stamp);
// The last conversion of a walk over an archive's headers, kept for the next member of the
// same stamp (members archived together mostly share their stamp with the member before).
// Only for a span in which the time zone does not change; a new walk starts empty.
struct StampMemo {
    uint32_t stamp = 0;
    int64_t offset = 0;  // the conversion's guess of the zone's offset when it was made
    int64_t time = 0;
};
// stamp_to_time, given again from memo when it holds the same stamp and nothing has
// converted another since: then converting again would give the same time.
int64_t stamp_to_time(uint32_t stamp, StampMemo* memo);
// A time whose local date lies before 1980 (or after 2107) gets the first (last) stamp,
// 1980-01-01 00:00:00 (2107-12-31 23:59:58).
uint32_t time_to_stamp(int64_t time_value);
