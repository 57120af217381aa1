// The progress display: a heading, a row of mark positions that fill in as the member is
// coded, and a final line that replaces both. Cursor movement by ESC [ A and ESC [ K. A log
// or a pipe gets the final lines alone.
#include "progress/progress.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/names.h"
#include "base/settings.h"
#include "platform/host.h"

// Standard output's kind, decided once for the process.
int progress_terminal = -1;
int progress_glyphs = -1;

namespace {

constexpr const char* CURSOR_UP = "\x1b[A";
constexpr const char* ERASE_LINE = "\x1b[K";
constexpr int32_t BLOCK_UNIT = 4096;
constexpr int32_t MAX_POSITIONS = 78;

// What the display shows on standard output: one stream for the whole process, drawn on by
// whichever coder reports to it, so its state is the stream's, not a run's.
struct Display {
    // 64 bits: the mark after the last one can lie beyond the largest 32-bit count.
    int64_t block = 0;
    int64_t mark = 0;
    int silenced = 0;  // ProgressSilenced records alive
    // The final line of the member decoded last, off a terminal, until its check is known.
    std::string unsettled_name;
    const char* unsettled_verb = nullptr;
};
Display display;

// Nothing is drawn under quiet or while the display is silenced.
bool silent() {
    return settings.quiet || display.silenced > 0;
}

// The empty position and the mark as the console draws them; on a UTF-8 terminal the same
// glyphs (U+2219, U+2665), since the console bytes would show as nothing there.
const char* empty_position() {
    return progress_glyphs == 1 ? "\xE2\x88\x99" : "\xF9";
}

const char* mark() {
    return progress_glyphs == 1 ? "\xE2\x99\xA5" : "\x03";
}

void decide_style() {
    if (progress_terminal < 0) progress_terminal = stdout_is_terminal();
    if (progress_glyphs < 0) progress_glyphs = progress_terminal == 1 && stdout_is_utf8_terminal() ? 1 : 0;
}

// The final line without a cursor: the verb's blanks only serve to cover the heading.
void print_plain_line(const char* name, const char* verb, int percentage) {
    int length = 0;
    for (int i = 0; verb[i] != '\0'; ++i) {
        if (verb[i] != ' ') length = i + 1;
    }
    std::printf("%s - %.*s", on_stdout(name).c_str(), length, verb);
    if (percentage >= 0) std::printf("(%d%%)", percentage);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

void progress_start(const char* name, int64_t size, const char* verb) {
    if (silent()) return;
    decide_style();
    if (progress_terminal == 0) {
        display.mark = INT64_MAX;  // no mark is ever due
        return;
    }
    std::string shown = on_stdout(name);
    std::printf("\r%s - %s:\n", shown.c_str(), verb);
    // The smallest multiple of 4096 that covers size in at most 78 blocks; a size below 1
    // (only a damaged header has a negative one) shows one position of one unit.
    int64_t units = ((int64_t)size + BLOCK_UNIT * MAX_POSITIONS - 1) / (BLOCK_UNIT * MAX_POSITIONS);
    display.block = (units > 0 ? units : 1) * BLOCK_UNIT;
    int64_t positions = size <= 0 ? 1 : ((int64_t)size + display.block - 1) / display.block;
    for (int64_t i = 0; i < positions; ++i) std::fputs(empty_position(), stdout);
    display.mark = 0;
    std::printf("\r%s%s - %s:\n", CURSOR_UP, shown.c_str(), verb);
    std::fflush(stdout);
}

void progress_tick(int64_t count) {
    if (silent() || count <= display.mark) return;
    while (count > display.mark) {
        std::fputs(mark(), stdout);
        display.mark += display.block;
    }
    std::fflush(stdout);
}

void progress_end_freeze(const char* name, const char* verb, int16_t percentage) {
    if (silent()) return;
    decide_style();
    int shown = percentage > 100 ? 100 : (int)percentage;
    if (progress_terminal == 0) {
        print_plain_line(name, verb, shown);
        return;
    }
    std::printf("\r%s%s - %s(%d%%)\n%s", CURSOR_UP, on_stdout(name).c_str(), verb, shown, ERASE_LINE);
    std::fflush(stdout);
}

void progress_end_melt(const char* name, const char* verb) {
    if (silent()) return;
    decide_style();
    if (progress_terminal == 0) {
        print_plain_line(name, verb, -1);
        return;
    }
    std::printf("\r%s%s - %s\n%s", CURSOR_UP, on_stdout(name).c_str(), verb, ERASE_LINE);
    std::fflush(stdout);
}

void progress_start_melt(const char* name, int64_t size) {
    progress_start(name, size, settings.test_only ? "Testing" : "Melting");
}

void progress_finish_melt(const char* name) {
    const char* verb = settings.test_only ? "Tested  " : "Melted  ";
    if (silent()) return;
    decide_style();
    if (progress_terminal == 1) {
        progress_end_melt(name, verb);
        return;
    }
    display.unsettled_name = name;
    display.unsettled_verb = verb;
}

void progress_settle_melt(bool passed) {
    if (display.unsettled_verb == nullptr) return;
    if (passed) print_plain_line(display.unsettled_name.c_str(), display.unsettled_verb, -1);
    display.unsettled_verb = nullptr;
}

static void tick_from_coder(void*, int64_t done) {
    progress_tick(done);
}

pemrix::ProgressObserver progress_observer() {
    return pemrix::ProgressObserver{nullptr, silent() ? nullptr : tick_from_coder};
}

ProgressSilenced::ProgressSilenced() {
    ++display.silenced;
}

ProgressSilenced::~ProgressSilenced() {
    --display.silenced;
}
