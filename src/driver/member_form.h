// The form of new members: method, header level and effort, from the long options and
// their environment variables.
#pragma once

// Takes "lh0", "lh1", "lh5", "lh6" or "lh7" (also written "-lh5-") into the settings;
// false for any other word.
bool take_method_name(const char* value);
// Takes "0", "1" or "2"; false for any other word.
bool take_header_level(const char* value);
// After the long options: PEMRIX_METHOD and PEMRIX_HEADER_LEVEL for what they did not set
// (a bad value ends the run with exit 1, before anything is done), then the header level a
// later method gets when none was asked for.
void settle_member_form();
