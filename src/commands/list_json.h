// The listing for scripts (--json): one JSON object a line for each listed member.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct EntryHeader;

// A JSON string of the bytes: UTF-8 as it is (with the escapes JSON requires), and each
// byte that is not part of valid UTF-8 as the text \xNN (lower-case hex; "\\xNN" in JSON,
// which has no escape for a raw byte). With separators_as_slash every "\\" becomes "/"
// first, so that a backslash in the decoded path always starts such an escape.
std::string json_string(const char* bytes, size_t length, bool separators_as_slash);
// "YYYY-MM-DDTHH:MM:SSZ" for seconds since 1970 UTC (proleptic Gregorian calendar; a year
// outside 0 to 9999 is written with its sign and at least four digits).
std::string iso_utc(int64_t seconds);
// The object of one member whose header starts at header_offset, without a line end.
std::string member_json(const EntryHeader& header, int64_t header_offset);
