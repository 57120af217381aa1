// DOS time stamps (local date and time, two-second resolution) and time values.
#pragma once
#include <cstdint>

// Stamp 0 is no time (0). A stamp past the last second a time value holds (early 2038)
// gives that second; one the calendar cannot convert gives 0.
int32_t stamp_to_time(uint32_t stamp);
// A time whose local date lies before 1980 (or after 2107) gets the first (last) stamp,
// 1980-01-01 00:00:00 (2107-12-31 23:59:58).
uint32_t time_to_stamp(int32_t time_value);
