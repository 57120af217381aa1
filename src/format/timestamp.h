// DOS time stamps (local date and time, two-second resolution, 1980 to 2107) and time
// values (seconds since 1970 UTC, 64-bit).
#pragma once
#include <cstdint>

// Stamp 0 is no time (0); so is a stamp the calendar cannot convert.
int64_t stamp_to_time(uint32_t stamp);
// While on, stamp_to_time keeps its last conversion and gives it again for the same stamp
// (members archived together mostly share their stamp with the member before); only for
// spans in which the time zone does not change, such as a walk over an archive's headers.
void keep_last_stamp_conversion(bool keep);
// A time whose local date lies before 1980 (or after 2107) gets the first (last) stamp,
// 1980-01-01 00:00:00 (2107-12-31 23:59:58).
uint32_t time_to_stamp(int64_t time_value);
