// The directories being descended, so that a link back to one of them is not followed
// around in a circle.
#pragma once

// Notes path as being descended and returns 1; returns 0 (noting nothing) when it is the
// same directory as one already being descended. Every 1 is paired with leave_directory.
int enter_directory(const char* path);
void leave_directory();
