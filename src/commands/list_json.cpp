/*
 * Builds the JSON text of one listed member. member_json puts the object together field by field,
 * passing stored bytes through json_string, which escapes them, and the time through iso_utc,
 * which gets its date from civil_from_days. The functions keep no state between calls.
 */
#include "commands/list_json.h"

#include <cstdio>

#include "format/header.h"
#include "format/member_name.h"

std::string json_string(const char* bytes, size_t length, bool separators_as_slash) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes);
    std::string out = "\"";
    char hex[8];
    for (size_t i = 0; i < length;) {
        unsigned char c = b[i];
        if (c == '\\' && separators_as_slash) c = '/';
        // Measured on the raw bytes; the slash put into c above stands for a single byte, so the
        // length still fits.
        size_t run = utf8_sequence_length(b + i, length - i);
        if (run == 0) {
            // Byte ff comes out as \\xff, which a JSON reader decodes to the text \xff.
            std::snprintf(hex, sizeof hex, "\\\\x%02x", c);
            out += hex;
            // Only one byte is passed, so a valid sequence right behind a bad byte is still found.
            ++i;
            continue;
        }
        if (run > 1) {
            out.append(bytes + i, run);
        } else if (c == '"' || c == '\\') {
            // With separators_as_slash only the quote gets here, since backslashes have become
            // slashes.
            out.push_back('\\');
            out.push_back((char)c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            std::snprintf(hex, sizeof hex, "\\u%04x", c);
            out += hex;
        } else {
            out.push_back((char)c);
        }
        i += run;
    }
    out.push_back('"');
    return out;
}

// Days since 1970-01-01 to the civil date (the days-from-civil algorithm run backwards).
static void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
    // Moves day 0 to 1 March of year 0. With years that start in March the leap day comes last,
    // and month lengths follow one formula.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment rounds down for negative days, so that
    // day_of_era is never negative.
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned day_of_era = (unsigned)(days - era * 146097);
    unsigned year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // Counts from March as 0. For 1970-01-01 day_of_year is 306 and this is 10, which becomes
    // January, and the year goes up by one.
    unsigned shifted_month = (5 * day_of_year + 2) / 153;
    *day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    *month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    *year = (int64_t)year_of_era + era * 400 + (*month <= 2 ? 1 : 0);
}

std::string iso_utc(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds toward zero, so times before 1970 need a day borrowed: -1 becomes day -1
    // with 86399 seconds, 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    int64_t year;
    unsigned month, day;
    civil_from_days(days, &year, &month, &day);
    char text[64];
    // The width of 5 counts the sign: year -1 gives -0001 and 10000 gives +10000.
    const char* year_format = (year >= 0 && year <= 9999) ? "%04lld" : "%+05lld";
    int used = std::snprintf(text, sizeof text, year_format, (long long)year);
    std::snprintf(text + used, sizeof text - (size_t)used, "-%02u-%02uT%02u:%02u:%02uZ", month, day,
                  (unsigned)(rest / 3600), (unsigned)(rest / 60 % 60), (unsigned)(rest % 60));
    return text;
}

std::string member_json(const EntryHeader& header, int64_t header_offset) {
    std::string line = "{\"path\":";
    line += json_string(header.name, std::char_traits<char>::length(header.name), true);
    // The length comes from the array, so the id needs no terminating zero.
    line += ",\"method\":" + json_string(header.method_id, sizeof header.method_id, false);
    line += ",\"level\":" + std::to_string(header.level);
    line += ",\"system\":";
    line += header.system_type != 0 ? json_string(&header.system_type, 1, false) : "null";
    line += ",\"packed_size\":" + std::to_string(header.packed_size);
    line += ",\"original_size\":" + std::to_string(header.original_size);
    line += ",\"crc\":";
    // null keeps a missing CRC apart from a CRC of 0. The number is decimal here, unlike the hex
    // of the text listing.
    line += header.crc_present ? std::to_string(header.crc) : "null";
    // A time of 0 is written as it is, with 1970-01-01T00:00:00Z beside it, where the text listing
    // prints blanks.
    line += ",\"mtime\":" + std::to_string(header.mtime);
    line += ",\"mtime_utc\":\"" + iso_utc(header.mtime) + "\"";
    line += ",\"mode\":";
    line += header.mode_present ? std::to_string(header.unix_mode) : "null";
    line += ",\"attribute\":" + std::to_string(header.attribute);
    line += ",\"header_offset\":" + std::to_string(header_offset);
    line += "}";
    return line;
}
