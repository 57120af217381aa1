// The temporary directory named by "TMP".
#pragma once

// Puts the template in buffer (ending in six X's) into the "TMP" directory, joined with "/";
// the caller makes its file in that directory. Returns buffer, or
// nullptr when the path does not fit its 256 bytes.
char* place_in_temp_dir(char* buffer);
