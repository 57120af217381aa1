// The two-line progress display on standard output (nothing while quiet is set).
#pragma once
#include <cstdint>

#include "engine/pemrix_engine.h"

void progress_start(const char* name, int64_t size, const char* verb);
// One mark for every block that count has passed since the last mark.
void progress_tick(int64_t count);
void progress_end_freeze(const char* name, const char* verb, int16_t percentage);
void progress_end_melt(const char* name, const char* verb);

// The display of a decoder: "Testing" and "Tested  " under command t, else "Melting" and
// "Melted  ".
// Off a terminal the final line waits for the member's check: progress_settle_melt prints
// it only for a member that passed, so that a log's "Tested" lines are the good members.
void progress_start_melt(const char* name, int64_t size);
void progress_finish_melt(const char* name);
void progress_settle_melt(bool passed);

// Whether the display is drawn: -1 not decided yet (decided once, at the first display),
// 0 standard output is no terminal (a pipe, a file): each member leaves its final line
// only, with no cursor movement, carriage return or mark bytes; 1 the whole display.
extern int progress_terminal;
// How the mark row is drawn: -1 not decided yet (decided with progress_terminal), 0 the
// console bytes 0xF9 and 0x03, 1 their glyphs in UTF-8 (a UTF-8 terminal).
extern int progress_glyphs;

// The observer that a coder reports to: progress_tick, or none while quiet is set.
pemrix::ProgressObserver progress_observer();

// While one lives, the display draws nothing, as under quiet: a member's data printed on
// standard output must not mix with it, and a member decoded only to be coded again shows
// the line of its coding alone.
struct ProgressSilenced {
    ProgressSilenced();
    ~ProgressSilenced();
    ProgressSilenced(const ProgressSilenced&) = delete;
    ProgressSilenced& operator=(const ProgressSilenced&) = delete;
};
