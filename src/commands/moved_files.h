// The files that command m has put into the new archive, so that only those are erased,
// and only while they are still as they were when they were read.
#pragma once

struct FileStatus;

enum MovedState { NOT_MOVED = 0, MOVED_UNCHANGED = 1, MOVED_CHANGED = 2 };

void record_moved(const char* path, const FileStatus* status);
// Whether path was archived by this run, and whether now (its status at the erase) still
// has the size and time it had when it was archived.
MovedState moved_state(const char* path, const FileStatus* now);
