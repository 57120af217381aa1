// What every coder of the engine reads from and writes to (the records of the public header)
// and the helpers the coders share over them.
#pragma once
#include "engine/pemrix_engine.h"

namespace pemrix {

// Reports done to the observer, when it has a step.
inline void report_progress(const ProgressObserver& progress, int64_t done) {
    if (progress.step != nullptr) progress.step(progress.context, done);
}

}  // namespace pemrix
