// What a system call came to, handed back to its caller: the system's error code when it
// failed, which the caller passes on as its message's cause, or 0 when it succeeded. It has
// no conversion to int or bool, so a check written for the -1 convention cannot compile.
#pragma once
#include <cerrno>
#include <cstdint>

struct [[nodiscard]] Outcome {
    int cause;
    bool failed() const { return cause != 0; }
};

constexpr Outcome SUCCEEDED{0};

// The outcome of a system call that returns 0 or -1 with errno; a failure that leaves no
// code is still a failure.
inline Outcome outcome_of(int result) {
    if (result == 0) return SUCCEEDED;
    return Outcome{errno != 0 ? errno : EIO};
}

// The same for calls that hand back a value beside it.
struct [[nodiscard]] OpenedHandle {
    int handle;  // -1 when the call failed
    int cause;
};

struct [[nodiscard]] ReadCount {
    int64_t count;  // the bytes read, 0 at the end; -1 when the call failed
    int cause;
};
