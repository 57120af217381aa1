// What a system call came to, handed back to its caller: the system's error code when it
// failed, which the caller passes on as its message's cause, or 0 when it succeeded. It has
// no conversion to int or bool, so a check written for the -1 convention cannot compile.
#pragma once

struct [[nodiscard]] Outcome {
    int cause;
    bool failed() const { return cause != 0; }
};

constexpr Outcome SUCCEEDED{0};
