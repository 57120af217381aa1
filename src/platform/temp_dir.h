// The temporary directory named by "TMP".
#pragma once

// Puts the template in buffer (ending in six X's) into the "TMP" directory, joined with "/";
// the X's are made unique when the file is created (create_temp_file). Returns buffer, or
// nullptr when the path does not fit its 256 bytes.
char* place_in_temp_dir(char* buffer);
