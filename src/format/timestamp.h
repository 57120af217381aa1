// DOS time stamps (local date and time, two-second resolution) and time values.
#pragma once
#include <cstdint>

int32_t stamp_to_time(uint32_t stamp);
uint32_t time_to_stamp(int32_t time_value);
